// The common root of the foundation classes: owners delete and copy their
// items through it.
#pragma once

#include <cstdint>

class clsObject {
 public:
  virtual ~clsObject() {}
  virtual int32_t TypeNumber() const = 0;
  virtual const char* ClassName() const = 0;
  // A deep copy on the heap, owned by the caller.
  virtual clsObject* Clone() const = 0;

 protected:
  clsObject() {}
  clsObject(const clsObject&) {}

 private:
  clsObject& operator=(const clsObject&);  // objects are copied, never assigned
};
