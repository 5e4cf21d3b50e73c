// Process-wide values of the Windows shell, written on the GUI thread.
#pragma once

#include <windows.h>

const int ShellTextCapacity = 100;  // wide characters, for string resources 102 and 109

extern HINSTANCE ModuleInstance;
extern wchar_t WindowTitle[ShellTextCapacity];
extern wchar_t MainWindowClassName[ShellTextCapacity];
extern HMENU MainMenu;
