// Sleep(milliseconds), as the Windows API spells it.
#pragma once
#ifdef _WIN32
#include <windows.h>
#else
void Sleep(unsigned long milliseconds);
#endif
