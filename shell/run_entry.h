// The data of the Run entry that starts the program at log-on.
#pragma once

#include <cstddef>
#include <cstdint>

// The executable's path in double quotes when autoStart is exactly 1 (an
// unquoted path with blanks could start another program), else the empty text.
// capacity counts wide characters; returns false when the text does not fit
// (out then holds the empty text).
bool RunEntryText(const wchar_t* executablePath, int32_t autoStart, wchar_t* out, size_t capacity);

// Bytes to store for text: (characters + 1) x 2, the wide NUL included.
uint32_t RunEntryDataSize(const wchar_t* text);
