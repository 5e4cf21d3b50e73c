// Any token file and any Authorization header: a token taken from a file is
// one line of printable ASCII of the allowed length, and the compare accepts
// exactly the token, nothing that differs from it in any byte or length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemon/web/web_auth.h"

namespace {
void Fail(const char* why) {
  std::fprintf(stderr, "token: %s\n", why);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file's text, then after the first NUL what a request gives.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string fileText = input.substr(0, nul);
  const std::string given = nul == std::string::npos ? std::string() : input.substr(nul + 1);

  std::string token, why;
  if (TokenFromFileText(fileText, &token, &why)) {
    if (token.size() < MinTokenLength || token.size() > MaxTokenLength) Fail("a token of a length not allowed");
    for (unsigned char c : token)
      if (c <= ' ' || c >= 0x7F) Fail("a token with a space, a control or a byte that is not ASCII");
    if (fileText != token && fileText != token + "\n" && fileText != token + "\r\n" && fileText != token + "\r")
      Fail("more than the token's line");
  } else {
    token = fileText.substr(0, 64);  // the compare must hold for any token
  }
  if (TokensEqual(given, token) != (!token.empty() && given == token)) Fail("compare disagrees with equality");
  if (!TokensEqual(token, token) && !token.empty()) Fail("the token itself refused");

  // The header as the library hands it over: up to its first NUL.
  std::string bearer;
  const std::string header = given.c_str();
  if (BearerToken(header.c_str(), &bearer)) {
    if (bearer.empty() || header.size() < bearer.size() + 7) Fail("an empty or overlong Bearer token");
    if (header.compare(header.size() - bearer.size(), bearer.size(), bearer) != 0) Fail("not the header's end");
    if (bearer[0] == ' ') Fail("a Bearer token that starts with a space");
    if (TokensEqual(bearer, token) != (bearer == token && !token.empty())) Fail("compare disagrees for Bearer");
  }
  return 0;
}
