/*
 * Holds an owned, NUL-terminated 8-bit text block together with its length. Constructors copy
 * bytes into a block sized count + 1. Clear and Assign allocate the new block before freeing the
 * old one, and AppendBytes grows the block with realloc, so an allocation failure throws
 * std::bad_alloc and leaves the string as it was. Wide text comes in through the locale's wcrtomb
 * and goes out through mbrtowc into a BSTR. Trim returns a new heap string owned by the caller,
 * and Split adds new heap strings that the array then owns.
 */
#include "foundation/clsString.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace {
// Every block in this file is allocated here, so a failed malloc throws std::bad_alloc instead of
// handing back null.
char* AllocateBlock(size_t bytes) {
  char* block = static_cast<char*>(std::malloc(bytes));
  if (!block) throw std::bad_alloc();
  return block;
}

// A run-time library may stand in a look-alike for a character that its code
// page lacks ("best fit": omega becomes 'O'); only an exact one counts.
bool ConvertsBack(const char* bytes, size_t count, wchar_t character) {
  std::mbstate_t state{};
  wchar_t back = L'\0';
  // Only an exact round trip counts: mbrtowc must consume exactly the bytes wcrtomb produced and
  // give back the same character.
  return std::mbrtowc(&back, bytes, count, &state) == count && back == character;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

clsString::clsString() : text(AllocateBlock(1)), length(0) { text[0] = '\0'; }

// count must not be negative, and source must hold at least count bytes.
clsString::clsString(const char* source, int32_t count) : text(AllocateBlock(static_cast<size_t>(count) + 1)), length(count) {
  std::memcpy(text, source, static_cast<size_t>(count));
  text[count] = '\0';
}

// A null source gives the empty string.
clsString::clsString(const clsString* source)
    : clsString(source ? source->text : "", source ? source->length : 0) {}

clsString::clsString(const char* source)
    : clsString(source ? source : "", source ? static_cast<int32_t>(std::strlen(source)) : 0) {}

clsString::clsString(const clsString& other) : clsString(&other) {}

clsString::clsString(const wchar_t* source) : text(nullptr), length(0) {
  size_t wideLength = source ? std::wcslen(source) : 0;
  // The budget is one byte per wide character, plus the terminator.
  text = AllocateBlock(wideLength + 1);
  // One character at a time, so that a character the locale cannot represent
  // becomes '?' instead of failing the whole text, and a multibyte character
  // that would not fit the block ends the text there.
  size_t used = 0;
  std::mbstate_t state{};
  for (size_t i = 0; i < wideLength; ++i) {
    char bytes[MB_LEN_MAX];
    size_t produced = std::wcrtomb(bytes, source[i], &state);
    if (produced != static_cast<size_t>(-1) && !ConvertsBack(bytes, produced, source[i])) produced = static_cast<size_t>(-1);
    if (produced == static_cast<size_t>(-1)) {
      bytes[0] = '?';
      produced = 1;
      // After a failed conversion the shift state is reset, so the characters that follow start
      // from a known state.
      state = std::mbstate_t{};
    }
    // For example, under a UTF-8 locale L"aé" has wideLength 2; 'a' takes 1 byte, and 'é' needs 2
    // more, which exceeds 2, so the text ends as "a".
    if (used + produced > wideLength) break;
    std::memcpy(text + used, bytes, produced);
    used += produced;
  }
  text[used] = '\0';
  length = static_cast<int32_t>(std::strlen(text));
}

clsString::~clsString() { std::free(text); }

void clsString::Clear() {
  // The new empty block is made before the old one is freed, so a throw here leaves the string
  // unchanged.
  char* empty = AllocateBlock(1);
  empty[0] = '\0';
  std::free(text);
  text = empty;
  length = 0;
}

void clsString::Assign(const char* source) {
  if (!source) {
    Clear();
    return;
  }
  size_t count = std::strlen(source);
  char* copy = AllocateBlock(count + 1);
  std::memcpy(copy, source, count + 1);
  std::free(text);
  text = copy;
  length = static_cast<int32_t>(count);
}

void clsString::AppendBytes(const char* source, int32_t count) {
  if (count <= 0) return;
  // The source may be this string's own text, which realloc can move: keep
  // its offset and find it again in the new block.
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(text);
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(source);
  const bool ownText = from >= start && from <= start + static_cast<std::uintptr_t>(length);
  const size_t offset = ownText ? static_cast<size_t>(from - start) : 0;
  // The block grows to the old length plus count plus 1 byte for the terminator.
  char* grown = static_cast<char*>(std::realloc(text, static_cast<size_t>(length) + static_cast<size_t>(count) + 1));
  if (!grown) throw std::bad_alloc();
  text = grown;
  if (ownText) source = grown + offset;
  std::memcpy(text + length, source, static_cast<size_t>(count));
  length += count;
  text[length] = '\0';
}

clsString& clsString::Append(const char* source) {
  if (source) AppendBytes(source, static_cast<int32_t>(std::strlen(source)));
  return *this;
}

clsString& clsString::Append(const clsString& other) {
  AppendBytes(other.text, other.length);
  return *this;
}

bool clsString::Equals(const char* other) const { return std::strcmp(text, other) == 0; }

clsString* clsString::TrimLeft() const {
  int32_t start = 0;
  while (start < length && IsBlank(text[start])) ++start;
  // The result may be empty, for example when every byte is blank.
  return new clsString(text + start, length - start);
}

clsString* clsString::TrimRight() const {
  int32_t end = length;
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return new clsString(text, end);
}

clsString* clsString::Trim() const {
  clsString* left = TrimLeft();
  // The intermediate left-trimmed copy is deleted here; only the fully trimmed string goes back to
  // the caller.
  clsString* both = left->TrimRight();
  delete left;
  return both;
}

void clsString::Split(char separator, clsArray<clsString>& fields) const {
  int32_t start = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == separator) {
      // For example, "a,,b" split on ',' adds "a", "" and "b".
      fields.Add(new clsString(text + start, i - start));
      start = i + 1;
    }
  }
  // After a trailing separator, start equals length and nothing more is added; an empty string
  // adds no field at all.
  if (start < length) fields.Add(new clsString(text + start, length - start));
}

BSTR clsString::ToBSTR() const {
  wchar_t* wide = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
  if (!wide) throw std::bad_alloc();
  // Byte by byte: a byte the locale cannot map is taken as its Latin-1 character.
  size_t produced = 0;
  std::mbstate_t state{};
  for (int32_t i = 0; i < length;) {
    wchar_t character;
    size_t used = std::mbrtowc(&character, text + i, static_cast<size_t>(length - i), &state);
    // An invalid sequence, an incomplete one at the end, or a NUL byte each advance by one byte,
    // so the loop always moves forward.
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
      character = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
      used = 1;
      state = std::mbstate_t{};
    }
    // Each pass consumes at least one byte, so length + 1 wide slots always hold the output and
    // its terminator.
    wide[produced++] = character;
    i += static_cast<int32_t>(used);
  }
  wide[produced] = L'\0';
  // SysAllocString copies up to the terminator, which is why the temporary wide buffer can be
  // freed straight after.
  BSTR copy = SysAllocString(wide);
  std::free(wide);
  if (!copy) throw std::bad_alloc();
  return copy;
}
