/*
 * Defines the process-wide shell values, empty until wWinMain and CreateMainWindow fill them.
 */
#include "shell/shell_state.h"

HINSTANCE ModuleInstance = nullptr;
wchar_t WindowTitle[ShellTextCapacity] = {};
wchar_t MainWindowClassName[ShellTextCapacity] = {};
HMENU MainMenu = nullptr;
