// Access to the page from other machines: a token that the administrator
// keeps in a file, asked of every request that does not come from loopback.
#pragma once

#include <string>

// Tokens shorter than this are too easy to guess over the network.
const size_t MinTokenLength = 16;
const size_t MaxTokenLength = 1024;

// The token in a token file's text: one line (a line end after it allowed)
// of MinTokenLength to MaxTokenLength printable ASCII characters without
// spaces. False, and *why, when the text holds none.
bool TokenFromFileText(const std::string& text, std::string* token, std::string* why);

// Compares in a time that depends on the lengths only, not on where the
// texts differ.
bool TokensEqual(const std::string& given, const std::string& token);

// The token of an Authorization header value "Bearer TOKEN" (the scheme in
// any case); false for none or another scheme. (The Basic scheme's password,
// for browsers, comes from the HTTP library.)
bool BearerToken(const char* header, std::string* token);
