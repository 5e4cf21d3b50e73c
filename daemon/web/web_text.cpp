/*
 * Turns workstation names and other text into what the page, its JSON and its metrics need:
 * Windows-1252 bytes become UTF-8, text is escaped for HTML, JSON strings and metric label values,
 * and times become text in UTC or local time. Each function builds a new string from its argument
 * and keeps no state between calls.
 */
#include "daemon/web/web_text.h"

#include "daemon/common/utf8.h"
#include "table/windows1252.h"

namespace {
const char Hex[] = "0123456789abcdef";

// Breaks when into fields in UTC or local time and formats them; an empty string comes back when
// the conversion fails, or when strftime finds the 40-byte buffer too small and returns 0.
std::string TimeText(std::time_t when, bool utc, const char* format) {
  std::tm parts = {};
#ifdef _WIN32
  if ((utc ? gmtime_s(&parts, &when) : localtime_s(&parts, &when)) != 0) return std::string();
#else
  if (!(utc ? gmtime_r(&when, &parts) : localtime_r(&when, &parts))) return std::string();
#endif
  char text[40];
  const size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}
}  // namespace

std::string NameUtf8(const std::string& windows1252) {
  std::string out;
  for (unsigned char c : windows1252) AppendUtf8(out, Windows1252Character(c));
  return out;
}

std::string VisibleName(const std::string& windows1252) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : windows1252) {
    const char32_t c = Windows1252Character(byte);
    // Only characters whose mapped code point is a C0 control, DEL or a C1 control are written as
    // \x and two upper-case hex digits of the code point; for example, 0x0A gives "\x0A".
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string HtmlEscaped(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t codePoint = 0;
    const size_t length = Utf8Sequence(utf8, i, &codePoint);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // The single-character tests look only at the lead byte, which is at least 0xC2 for any
    // multi-byte sequence, so they match one-byte sequences only.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += Hex[c >> 4];
      out += Hex[c & 15];
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      // C1 controls, which a Windows-1252 name can hold (0x81, 0x8D, ...).
      const unsigned char control = static_cast<unsigned char>(utf8[i + 1]);
      out += "\\u00";
      out += Hex[control >> 4];
      out += Hex[control & 15];
    } else {
      out.append(utf8, i, length);
    }
    i += length;
  }
  return out + "\"";
}

// Only backslash, quote and line feed are escaped; every other byte, UTF-8 included, passes
// through unchanged.
std::string MetricLabelValue(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string UtcTimeText(std::time_t when) { return TimeText(when, true, "%Y-%m-%dT%H:%M:%SZ"); }

std::string LocalTimeText(std::time_t when) { return TimeText(when, false, "%Y-%m-%d %H:%M:%S"); }
