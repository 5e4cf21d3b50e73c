/*
 * Builds terminal text in one pass over the pane's bytes; a null pointer gives an empty string and
 * stops before any read.
 */
#include "table/terminal_text.h"

std::string TerminalText(const char* paneText) {
  std::string out;
  if (!paneText) return out;
  for (const char* c = paneText; *c; ++c) {
    if (*c == '\r' || *c == '\n') {
      const char other = *c == '\r' ? '\n' : '\r';
      if (c[1] == other) ++c;
      out += '\n';
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      // Two bytes are always enough because the input is below 0x100; for example 0xE9 gives 0xC3
      // (0xC0|3) then 0xA9 (0x80|0x29).
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}
