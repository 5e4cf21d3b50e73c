// The upper pane: a picture with the number of admitted workstations over it.
#pragma once

#include <windows.h>

extern const wchar_t StatusPaneClassName[];  // "WSatusClass"

LRESULT CALLBACK StatusPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
