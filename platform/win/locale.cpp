#include "platform/locale.h"

#include <clocale>

bool SelectProgramLocale() {
  if (std::setlocale(LC_ALL, "en-US")) return true;
  // msvcrt does not know locale names of that form, only the long spelling.
  return std::setlocale(LC_ALL, "English_United States.1252") != nullptr;
}
