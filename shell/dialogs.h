// The About and Server Status dialogs and the help file.
#pragma once

#include <windows.h>

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ServerStatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Opens the help file next to the executable with its associated viewer.
void OpenHelpContents(HWND window);
