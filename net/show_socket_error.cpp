/*
 * Puts the socket layer's message for an error code in an error box, then frees it.
 */
#include "net/discovery.h"
#include "platform/error_box.h"
#include "platform/socket_error.h"

void ShowSocketError() { ShowSocketErrorFor(LastSocketError()); }

void ShowSocketErrorFor(int code) {
  char* message = SocketErrorMessage(code);
  ShowErrorBox(message, "Error!");
  FreeSocketErrorMessage(message);
}
