#include "net/discovery.h"
#include "platform/error_box.h"
#include "platform/socket_error.h"

void ShowSocketError() {
  char* message = SocketErrorMessage(LastSocketError());
  ShowErrorBox(message, "Error!");
  FreeSocketErrorMessage(message);
}
