/*
 * Emulates BSTR on POSIX: a 32-bit byte count sits just before the characters, and callers get the
 * pointer past it.
 */
#include "platform/bstr.h"

#include <cstdlib>
#include <cstring>

// Same layout as the real thing: a 32-bit byte count before the characters.
BSTR SysAllocString(const wchar_t* text) {
  // Null in gives null out; SysStringLen reads null as 0 and SysFreeString ignores it.
  if (!text) return nullptr;
  size_t length = std::wcslen(text);
  char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(wchar_t)));
  if (!block) return nullptr;
  // Example: L"ab" with a 4-byte wchar_t stores a count of 8.
  uint32_t bytes = static_cast<uint32_t>(length * sizeof(wchar_t));
  std::memcpy(block, &bytes, sizeof bytes);
  BSTR result = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  std::memcpy(result, text, (length + 1) * sizeof(wchar_t));
  return result;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

unsigned SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(wchar_t);
}
