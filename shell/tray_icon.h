// The notification-area icon of the main window.
#pragma once

#include <windows.h>

const UINT TrayNotifyMessage = WM_USER + 200;  // 1224
const UINT TrayIconId = 1;

void AddTrayIcon(HWND window);
void RemoveTrayIcon(HWND window);
