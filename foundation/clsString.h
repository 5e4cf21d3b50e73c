// The counted 8-bit string: owns an exactly sized, NUL-terminated block and
// never holds an embedded NUL. Split and Equals are the system's only parser.
#pragma once

#include <cstdint>

#include "foundation/clsArray.h"
#include "foundation/clsObject.h"
#include "platform/bstr.h"

class clsString : public clsObject {
 public:
  clsString();
  explicit clsString(const clsString* source);
  explicit clsString(const char* text);
  // Converted with the run-time library's conversion in the current locale.
  explicit clsString(const wchar_t* text);
  clsString(const clsString& other);
  ~clsString() override;

  int32_t TypeNumber() const override { return 15; }
  const char* ClassName() const override { return "String"; }
  clsObject* Clone() const override { return new clsString(this); }

  const char* Text() const { return text; }
  int32_t Length() const { return length; }

  void Clear();
  void Assign(const char* source);
  clsString& Append(const char* source);
  clsString& Append(const clsString& other);
  bool Equals(const char* other) const;

  // New strings without the leading / trailing blanks (space, tab, LF, CR).
  clsString* TrimLeft() const;
  clsString* TrimRight() const;
  clsString* Trim() const;

  // Appends the fields between separators to fields: an empty field between two
  // separators or before a leading one counts; a trailing separator adds none.
  void Split(char separator, clsArray<clsString>& fields) const;

  // A new wide copy, owned by the caller (SysFreeString). Never null for a valid string.
  BSTR ToBSTR() const;

 private:
  clsString(const char* source, int32_t count);
  clsString& operator=(const clsString&);
  void AppendBytes(const char* source, int32_t count);

  char* text;
  int32_t length;
};
