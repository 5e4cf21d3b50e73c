// Windows workstations send their names in Windows-1252; so does this tool,
// whatever the terminal's locale (LC_CTYPE) is.
#pragma once

#include <string>

struct WireName {
  std::string bytes;        // the name in Windows-1252
  std::string unmappable;   // the characters sent as '?', as given
};

// Converts a name in the current locale's multibyte encoding. A character
// that Windows-1252 cannot hold, or a byte that is no character of the
// locale, becomes '?'.
WireName NameForWire(const char* name);
