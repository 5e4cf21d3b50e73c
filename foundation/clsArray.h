// An owning array of heap objects in insertion order. The block holds exactly
// Count() pointers and grows one slot per Add.
#pragma once

#include <cstdlib>
#include <new>

#include "foundation/clsObject.h"

template <class T>
class clsArray : public clsObject {
 public:
  clsArray() : items(nullptr), count(0) {}
  clsArray(const clsArray& other) : clsObject(), items(nullptr), count(0) { AppendCopies(other); }
  ~clsArray() override { Clear(); }

  int32_t TypeNumber() const override { return 1; }
  const char* ClassName() const override { return "Array"; }
  clsObject* Clone() const override { return new clsArray(*this); }

  int32_t Count() const { return count; }

  T* Item(int32_t index) const {
    if (index < 0 || index >= count) return nullptr;
    return items[index];
  }

  // Takes ownership of a heap item.
  void Add(T* item) {
    T** grown = static_cast<T**>(std::realloc(items, sizeof(T*) * (static_cast<size_t>(count) + 1)));
    if (!grown) {
      delete item;  // the caller handed it over; do not leak it
      throw std::bad_alloc();
    }
    items = grown;
    items[count] = item;
    ++count;
  }

  void AppendCopies(const clsArray& other) {
    const int32_t copies = other.count;  // read once: other may be this array
    // An empty slot (Add accepts null) is copied as an empty slot, so indexes stay aligned.
    for (int32_t i = 0; i < copies; ++i) Add(other.items[i] ? static_cast<T*>(other.items[i]->Clone()) : nullptr);
  }

  void Clear() {
    for (int32_t i = 0; i < count; ++i) {
      if (items[i]) delete static_cast<clsObject*>(items[i]);
    }
    if (count != 0) std::free(items);
    items = nullptr;
    count = 0;
  }

 private:
  clsArray& operator=(const clsArray&);

  T** items;
  int32_t count;
};
