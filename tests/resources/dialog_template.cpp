/*
 * Parses an extended dialog template from raw resource bytes into a DialogTemplate and its list of
 * DialogItems. A Reader walks the bytes with one cursor and a failure flag that, once set, stays
 * set and makes later reads return zero values. That lets ParseDialogTemplate read whole headers
 * and items without checks, testing ok() only in the item loop and at the end.
 */
#include "dialog_template.h"

#include <cstring>

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }

  template <typename T>
  T read() {
    T value{};
    // A failed read leaves pos_ unchanged and returns a zero-initialised value.
    if (pos_ + sizeof(T) > size_) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }

  std::wstring readString() {
    std::wstring text;
    for (;;) {
      uint16_t c = read<uint16_t>();
      // The terminating zero is consumed but not stored.
      if (!ok_ || c == 0) return text;
      text.push_back(static_cast<wchar_t>(c));
    }
  }

  // A string, an ordinal (0xFFFF then the number) or nothing (0).
  void readNameOrOrdinal(std::wstring& name, uint16_t& ordinal) {
    uint16_t first = read<uint16_t>();
    if (!ok_ || first == 0) return;
    if (first == 0xFFFF) {
      ordinal = read<uint16_t>();
      return;
    }
    name.push_back(static_cast<wchar_t>(first));
    name += readString();
  }

  // Rounds the offset up to the next multiple of 4, e.g. 13 becomes 16 and 16 stays 16.
  void alignToDword() { pos_ = (pos_ + 3) & ~static_cast<size_t>(3); }
  void skip(size_t n) {
    if (pos_ + n > size_) ok_ = false;
    pos_ += n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate& out) {
  Reader r(static_cast<const uint8_t*>(data), size);
  uint16_t version = r.read<uint16_t>();
  uint16_t signature = r.read<uint16_t>();
  // Checking ok() first rejects input shorter than four bytes rather than comparing zeros.
  if (!r.ok() || version != 1 || signature != 0xFFFF) return false;
  out.extended = true;
  r.read<uint32_t>();  // help id
  r.read<uint32_t>();  // extended style
  out.style = r.read<uint32_t>();
  uint16_t count = r.read<uint16_t>();
  out.x = r.read<int16_t>();
  out.y = r.read<int16_t>();
  out.cx = r.read<int16_t>();
  out.cy = r.read<int16_t>();
  std::wstring unusedName;
  uint16_t unusedOrdinal = 0;
  r.readNameOrOrdinal(unusedName, unusedOrdinal);  // menu
  r.readNameOrOrdinal(unusedName, unusedOrdinal);  // class
  out.title = r.readString();
  if (out.style & 0x40L) {  // DS_SETFONT
    out.pointSize = r.read<uint16_t>();
    out.weight = r.read<uint16_t>();
    out.italic = r.read<uint8_t>();
    out.charset = r.read<uint8_t>();
    out.face = r.readString();
  }
  // Stops once the reader fails, so a count larger than the data cannot loop over zeroed items.
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    DialogItem item;
    r.alignToDword();
    r.read<uint32_t>();  // help id
    r.read<uint32_t>();  // extended style
    item.style = r.read<uint32_t>();
    item.x = r.read<int16_t>();
    item.y = r.read<int16_t>();
    item.cx = r.read<int16_t>();
    item.cy = r.read<int16_t>();
    item.id = r.read<int32_t>();
    r.readNameOrOrdinal(item.className, item.classOrdinal);
    r.readNameOrOrdinal(item.text, item.textOrdinal);
    // Creation data is a length word followed by that many bytes.
    r.skip(r.read<uint16_t>());  // creation data
    out.items.push_back(item);
  }
  return r.ok();
}
