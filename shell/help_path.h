// Where the help file is looked for: next to the executable.
#pragma once

#include <string>

extern const wchar_t HelpFileName[];  // "Q7RLICMAN.chm"

// The executable's directory (with its trailing backslash, leading "\\" of a
// share kept) followed by HelpFileName; a bare name without a directory gives
// HelpFileName alone. Wide throughout: a folder name outside the ANSI code
// page must reach the shell as it is.
std::wstring HelpFilePath(const std::wstring& executablePath);
