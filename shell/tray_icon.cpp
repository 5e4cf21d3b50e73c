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

static bool TrayIconWanted = false;

static void NotifyAdd(HWND window) {
  NOTIFYICONDATAW icon = TrayIconData(window);
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = TrayNotifyMessage;
  icon.hIcon = LoadIconW(ModuleInstance, MAKEINTRESOURCEW(IDI_SMALL));
  lstrcpynW(icon.szTip, WindowTitle, sizeof(icon.szTip) / sizeof(icon.szTip[0]));
  Shell_NotifyIconW(NIM_ADD, &icon);
}

void AddTrayIcon(HWND window) {
  TrayIconWanted = true;
  NotifyAdd(window);
}

void RemoveTrayIcon(HWND window) {
  TrayIconWanted = false;
  NOTIFYICONDATAW icon = TrayIconData(window);
  Shell_NotifyIconW(NIM_DELETE, &icon);
}

UINT TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

void AcceptTaskbarCreated(HWND window) {
  // The program runs with administrator rights, and the shell without: the
  // system would otherwise drop the shell's broadcast on its way here.
  ChangeWindowMessageFilterEx(window, TaskbarCreatedMessage(), MSGFLT_ALLOW, nullptr);
}

void OnTaskbarCreated(HWND window) {
  // A new taskbar knows no icons; one that failed before may succeed now.
  if (TrayIconWanted) NotifyAdd(window);
}
