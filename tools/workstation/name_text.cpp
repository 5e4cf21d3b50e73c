#include "tools/workstation/name_text.h"

#include <cstring>
#include <cwchar>

#include "table/windows1252.h"

WireName NameForWire(const char* name) {
  WireName wire;
  std::mbstate_t state;
  std::memset(&state, 0, sizeof state);
  const char* rest = name;
  size_t left = std::strlen(name);
  while (left > 0) {
    wchar_t character = 0;
    size_t used = std::mbrtowc(&character, rest, left, &state);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
      // Not a character of this locale: one byte goes as '?'.
      wire.unmappable.append(rest, 1);
      wire.bytes += '?';
      std::memset(&state, 0, sizeof state);
      ++rest;
      --left;
      continue;
    }
    // wchar_t is UTF-16 on Windows: a surrogate pair is one character Windows-1252 lacks anyway.
    const int byte = Windows1252Byte(static_cast<char32_t>(character));
    if (byte < 0) {
      wire.unmappable.append(rest, used);
      wire.bytes += '?';
    } else {
      wire.bytes += static_cast<char>(byte);
    }
    rest += used;
    left -= used;
  }
  return wire;
}
