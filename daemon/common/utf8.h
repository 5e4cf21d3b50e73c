// Reading UTF-8 that came from elsewhere: what the status file's reader and
// the status page both need before they show a byte as it is.
#pragma once

#include <cstddef>
#include <string>

// Length of the well-formed UTF-8 sequence at text[i] and its code point; 0
// when the bytes there are not one (overlong, surrogate, beyond U+10FFFF, cut).
size_t Utf8Sequence(const std::string& text, size_t i, char32_t* codePoint);
