/*
 * Checks the token that requests from other machines must carry. It reads the token out of a token
 * file's text, takes a token from a Bearer Authorization header, and compares a given token with
 * the kept one without stopping at the first difference.
 */
#include "daemon/web/web_auth.h"

#include <cstring>

namespace {
// Case-insensitive scheme name followed by one or more spaces; returns the
// rest, or null.
const char* AfterScheme(const char* header, const char* scheme) {
  // The loop returns at the first byte that differs, so a header shorter than the scheme stops at
  // its terminating zero and nothing past it is read.
  const size_t length = std::strlen(scheme);
  for (size_t i = 0; i < length; ++i) {
    char c = header[i];
    // Only the header is lowered, so the scheme must be passed in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return nullptr;
  }
  // At least one space must follow: "Bearer" alone or "Bearerabc" gives null.
  if (header[length] != ' ') return nullptr;
  const char* rest = header + length;
  while (*rest == ' ') ++rest;
  return rest;
}

}  // namespace

bool TokenFromFileText(const std::string& text, std::string* token, std::string* why) {
  std::string line = text;
  // One line end is allowed, LF or CRLF: "abc\r\n" loses both, while in "abc\n\n" the second "\n"
  // stays and is refused below.
  if (!line.empty() && line[line.size() - 1] == '\n') line.erase(line.size() - 1);
  if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
  for (char c : line) {
    // Bytes of 0x80 and up fail one test or the other, whether char is signed or not.
    if (c <= ' ' || c >= 0x7F) {
      *why = c == '\n' ? "it holds more than one line" : "it holds a space, a control or a character that is not ASCII";
      return false;
    }
  }
  if (line.size() < MinTokenLength || line.size() > MaxTokenLength) {
    *why = "the token must have " + std::to_string(MinTokenLength) + " to " + std::to_string(MaxTokenLength) +
           " characters, it has " + std::to_string(line.size());
    return false;
  }
  *token = line;
  return true;
}

bool TokensEqual(const std::string& given, const std::string& token) {
  // Every byte of the token is compared whatever the given text holds.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (size_t i = 0; i < token.size(); ++i) {
    const unsigned char left = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= left ^ static_cast<unsigned char>(token[i]);
  }
  // An empty token matches nothing, not even an empty given text.
  return difference == 0 && !token.empty();
}

bool BearerToken(const char* header, std::string* token) {
  if (!header) return false;
  if (const char* bearer = AfterScheme(header, "bearer")) {
    *token = bearer;
    return !token->empty();
  }
  return false;
}
