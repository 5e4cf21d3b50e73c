/*
 * Gives the system's message for a socket error code, or a numbered fallback; either text is
 * released with LocalFree.
 */
#include "platform/socket_error.h"

#include <windows.h>
#include <cstdio>

char* SocketErrorMessage(int code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                                static_cast<DWORD>(code), 0x0400, reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || !text) {
    // No system text for this code: say the number at least.
    text = static_cast<char*>(LocalAlloc(LMEM_FIXED, 64));
    if (text) std::snprintf(text, 64, "Network error %d.", code);
  }
  // When even the fallback cannot be allocated, a static empty text is returned, which
  // FreeSocketErrorMessage does not free because it is empty.
  return text ? text : const_cast<char*>("");
}

void FreeSocketErrorMessage(char* message) {
  if (message && *message) LocalFree(message);
}
