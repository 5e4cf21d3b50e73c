#include "platform/locale.h"

#include <clocale>

bool SelectProgramLocale() {
  // UTF-8 represents every wide character, so wide-to-8-bit conversions never
  // lose one; the terminal that the headless server writes to speaks it too.
  if (std::setlocale(LC_ALL, "C.UTF-8")) return true;
  return std::setlocale(LC_ALL, "C") != nullptr;
}
