// Where the help file is looked for: next to the executable.
#pragma once

#include "foundation/clsString.h"

extern const char HelpFileName[];  // "Q7RLICMAN.chm"

// The executable's directory (with its trailing backslash, leading "\\" of a
// share kept) followed by HelpFileName; a bare name without a directory gives
// HelpFileName alone. The caller owns the result.
clsString* HelpFilePath(const clsString& executablePath);
