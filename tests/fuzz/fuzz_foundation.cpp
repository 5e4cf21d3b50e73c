// Split, Trim and the conversions on any text keep the string's invariants.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/clsString.h"

// The first byte becomes the separator and the rest the text, so one input tries any separator
// against any text. An empty input has no separator and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');
  clsString source(text.data());
  clsArray<clsString> fields;
  source.Split(static_cast<char>(data[0]), fields);
  int32_t total = 0;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const clsString* field = fields.Item(i);
    // Each field's stored length must match its text. Separators are dropped, so the fields
    // together can never be longer than the source.
    if (std::strlen(field->Text()) != static_cast<size_t>(field->Length())) std::abort();
    total += field->Length();
  }
  if (total > source.Length()) std::abort();
  clsString* trimmed = source.Trim();
  // Trimming can only remove characters.
  if (trimmed->Length() > source.Length()) std::abort();
  delete trimmed;
  BSTR wide = source.ToBSTR();
  // The text must come back through the BSTR with a length that still matches its bytes.
  clsString back(static_cast<const wchar_t*>(wide));
  if (std::strlen(back.Text()) != static_cast<size_t>(back.Length())) std::abort();
  SysFreeString(wide);
  return 0;
}
