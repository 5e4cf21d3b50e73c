#include "daemon/common/terminal_text.h"

#include "table/windows1252.h"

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
    AppendUtf8(out, Windows1252Character(static_cast<unsigned char>(*c)));
  }
  return out;
}

std::string TerminalName(const char* name, size_t maxLength) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < maxLength && name[i]; ++i) {
    const char32_t c = Windows1252Character(static_cast<unsigned char>(name[i]));
    // A no-break space and a soft hyphen look like a space and like nothing.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xA0 || c == 0xAD) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}
