#include "shell/tray_icon.h"

#include <shellapi.h>
#include <cstring>

#include "shell/resources/resource.h"
#include "shell/shell_state.h"

// The full layout (with the balloon icon) is what the shell expects from
// programs of this age; in a 32-bit build it is 956 bytes.
#if !defined(_WIN64)
static_assert(sizeof(NOTIFYICONDATAW) == 956, "NOTIFYICONDATAW must have its full 32-bit layout");
#endif

static NOTIFYICONDATAW TrayIconData(HWND window) {
  NOTIFYICONDATAW icon;
  std::memset(&icon, 0, sizeof(icon));
  icon.cbSize = sizeof(NOTIFYICONDATAW);
  icon.hWnd = window;
  icon.uID = TrayIconId;
  return icon;
}

void AddTrayIcon(HWND window) {
  NOTIFYICONDATAW icon = TrayIconData(window);
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = TrayNotifyMessage;
  icon.hIcon = LoadIconW(ModuleInstance, MAKEINTRESOURCEW(IDI_SMALL));
  lstrcpynW(icon.szTip, WindowTitle, sizeof(icon.szTip) / sizeof(icon.szTip[0]));
  Shell_NotifyIconW(NIM_ADD, &icon);
}

void RemoveTrayIcon(HWND window) {
  NOTIFYICONDATAW icon = TrayIconData(window);
  Shell_NotifyIconW(NIM_DELETE, &icon);
}
