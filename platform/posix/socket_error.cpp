/*
 * Builds a socket error's text on the heap from strerror, followed by the code.
 */
#include "platform/socket_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char* SocketErrorMessage(int code) {
  char text[256];
  std::snprintf(text, sizeof text, "%s (error %d)", std::strerror(code), code);
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  if (copy) std::strcpy(copy, text);
  // When memory runs out, a static empty text is returned, and FreeSocketErrorMessage leaves it
  // unfreed.
  return copy ? copy : const_cast<char*>("");
}

void FreeSocketErrorMessage(char* message) {
  if (message && *message) std::free(message);
}
