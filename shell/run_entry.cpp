/*
 * Builds the text of the log-on Run value, which is the quoted path when enabled and empty
 * otherwise, and gives its size in bytes for REG_SZ.
 */
#include "shell/run_entry.h"

#include <cwchar>

bool RunEntryText(const wchar_t* executablePath, int32_t autoStart, wchar_t* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = L'\0';
  if (autoStart != 1) return true;
  const size_t pathLength = std::wcslen(executablePath);
  // A path of 10 characters needs 13.
  if (pathLength + 3 > capacity) return false;  // two quotes and the NUL
  out[0] = L'"';
  std::wmemcpy(out + 1, executablePath, pathLength);
  out[pathLength + 1] = L'"';
  out[pathLength + 2] = L'\0';
  return true;
}

uint32_t RunEntryDataSize(const wchar_t* text) {
  // Each wide character takes 2 bytes here, so 12 characters store 26 bytes.
  return static_cast<uint32_t>((std::wcslen(text) + 1) * 2);
}
