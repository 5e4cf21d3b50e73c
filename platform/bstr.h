// Wide copies handed to the platform: the real BSTR on Windows, a
// length-prefixed wide string of the same shape elsewhere.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
#else
#include <cstdint>
#include <cwchar>
typedef wchar_t* BSTR;
BSTR SysAllocString(const wchar_t* text);
void SysFreeString(BSTR text);
unsigned SysStringLen(BSTR text);
#endif
