// The main window: its classes, its creation (which starts the network
// service) and its window procedure.
#pragma once

#include <windows.h>

void RegisterWindowClasses(HINSTANCE instance);

// False when the main window was not created (also when it destroyed itself
// because another server of this version runs).
bool CreateMainWindow(HINSTANCE instance, int showCommand);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the Auto Start check mark from AutoStart.
void ShowAutoStartMark();
