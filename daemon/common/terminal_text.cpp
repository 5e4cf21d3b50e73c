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

namespace {
// One byte of a name as TerminalName shows it.
void AppendShownByte(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789ABCDEF";
  const char32_t c = Windows1252Character(byte);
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
}  // namespace

std::string TerminalName(const char* name, size_t maxLength) {
  std::string out;
  for (size_t i = 0; i < maxLength && name[i]; ++i) AppendShownByte(out, static_cast<unsigned char>(name[i]));
  return out;
}

std::string ShortTerminalName(const char* name, size_t maxLength, size_t maxShown) {
  std::string out;
  for (size_t i = 0; i < maxLength && name[i]; ++i) {
    const size_t before = out.size();
    AppendShownByte(out, static_cast<unsigned char>(name[i]));
    if (out.size() > maxShown) {
      out.resize(before);  // never half a character or half an escape
      out += ShortenedNameMark;
      break;
    }
  }
  return out;
}
