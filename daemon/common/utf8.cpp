/*
 * Decodes one UTF-8 sequence strictly, so that callers can escape every byte outside one.
 */
#include "daemon/common/utf8.h"

size_t Utf8Sequence(const std::string& text, size_t i, char32_t* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  char32_t value = 0, least = 0;
  if (lead < 0x80) return *codePoint = lead, 1;
  if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, least = 0x10000;
  else return 0;
  // A sequence cut off by the end of text gives 0.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // least rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it gives 0.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}
