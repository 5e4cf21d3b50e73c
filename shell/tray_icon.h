// The notification-area icon of the main window.
#pragma once

#include <windows.h>

const UINT TrayNotifyMessage = WM_USER + 200;  // 1224
const UINT TrayIconId = 1;

// The icon is wanted from the moment the window hides itself until a
// double-click brings it back; a taskbar that starts (again) later gets it
// then, also when the first attempt failed because the shell was not up yet.
void AddTrayIcon(HWND window);
void RemoveTrayIcon(HWND window);

// The message the shell broadcasts when its taskbar has been (re)created.
UINT TaskbarCreatedMessage();
// Lets that broadcast through to an elevated window.
void AcceptTaskbarCreated(HWND window);
void OnTaskbarCreated(HWND window);
