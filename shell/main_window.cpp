/*
 * Runs the main window's messages. On creation it builds the status and info panes, starts the
 * network service and probes for another server. It keeps the panes sized to the client area and
 * routes menu commands. Minimize and close hide the window behind a tray icon, and a double-click
 * on the icon brings it back. Connected-systems changes and the refresh timer go to the pane code,
 * and the shell's taskbar-created broadcast re-adds the icon. Destruction removes the icon, ends
 * Winsock and quits the message loop.
 */
#include "shell/main_window.h"

#include "net/discovery.h"
#include "net/network_start.h"
#include "platform/sockets.h"
#include "shell/dialogs.h"
#include "table/panes.h"
#include "shell/resources/resource.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_pane.h"
#include "shell/tray_icon.h"
#include "shell/window_geometry.h"

void ShowAutoStartMark() {
  // Any nonzero AutoStart shows the mark. MainMenu must already be set, which OnCreate does first.
  CheckMenuItem(MainMenu, IDM_AUTO_START, MF_BYCOMMAND | (AutoStart != 0 ? MF_CHECKED : MF_UNCHECKED));
}

static void CreatePanes(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  // For a client height of 401 the layout is a status pane of 201, the info pane at 203 and an
  // info pane height of 198, which fills 401 in all.
  const PaneLayout layout = LayoutPanes(client.bottom);
  StatusPane = CreateWindowExW(WS_EX_CLIENTEDGE, StatusPaneClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                               layout.statusHeight, window, reinterpret_cast<HMENU>(IDC_STATUS_PANE), ModuleInstance,
                               nullptr);
  InfoPane = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                                 ES_READONLY,
                             0, layout.infoTop, client.right, layout.infoHeight, window,
                             reinterpret_cast<HMENU>(IDC_INFO_PANE), ModuleInstance, nullptr);
}

static void SetInfoPaneText(const char* text) {
  // The start texts are plain ASCII, so widening them byte by byte is exact.
  wchar_t wide[64] = {};
  // At most 63 characters are copied, so the last element stays the terminator and longer texts
  // are cut.
  for (int i = 0; text[i] && i < 63; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  SetWindowTextW(InfoPane, wide);
}

static LRESULT OnCreate(HWND window) {
  // Stored before anything else, because the Auto Start mark and its toggle reach the menu only
  // through MainMenu.
  MainMenu = GetMenu(window);
  AcceptTaskbarCreated(window);
  ShowAutoStartMark();
  // The panes exist before any network thread that writes to them.
  CreatePanes(window);

  const NetworkStartResult started = StartNetworkService();
  SetInfoPaneText(started.infoText);
  // Without the probe, the info pane keeps the start text and the window stays.
  if (!started.runProbe) return 0;

  ServerProbe();
  // When AnotherServerRunning is set after the probe, the window destroys itself; OnDestroy then
  // posts the quit message, so the program ends.
  if (AnotherServerRunning) {
    MessageBoxW(nullptr, L"Error! This Version of the Server is already running", L"Pellory License Manager", MB_OK);
    DestroyWindow(window);
  }
  return 0;
}

static LRESULT OnSize(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  const PaneLayout layout = LayoutPanes(client.bottom);
  // The TRUE repaints each pane at its new size.
  MoveWindow(StatusPane, 0, 0, client.right, layout.statusHeight, TRUE);
  MoveWindow(InfoPane, 0, layout.infoTop, client.right, layout.infoHeight, TRUE);
  return 0;
}

static LRESULT OnPaint(HWND window) {
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
  return 0;
}

static void OnToggleAutoStart(HWND window) {
  // The mark, not the in-memory value, decides the direction.
  const DWORD previous = CheckMenuItem(MainMenu, IDM_AUTO_START, MF_BYCOMMAND | MF_UNCHECKED);
  // CheckMenuItem returns the state the item had before it was unchecked, so a checked item stays
  // unchecked and only an unchecked one is checked again.
  if (previous == MF_CHECKED) {
    AutoStart = 0;
  } else {
    CheckMenuItem(MainMenu, IDM_AUTO_START, MF_BYCOMMAND | MF_CHECKED);
    AutoStart = 1;
  }
  // A failed save leaves the mark and AutoStart as toggled.
  if (!SaveAutoStart()) MessageBoxW(window, L"Error save autorun setting!", L"AutoRun!", MB_OK);
}

static LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDM_ABOUT:
      DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window, AboutDialogProc, 0);
      return 0;
    case IDM_EXIT:
      DestroyWindow(window);
      return 0;
    case IDM_STATUS:
      DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(IDD_SERVER_STATUS), window, ServerStatusDialogProc, 0);
      return 0;
    case IDM_AUTO_START:
      OnToggleAutoStart(window);
      return 0;
    case IDM_HELP_CONTENTS:
      OpenHelpContents(window);
      return 0;
  }
  // Command ids not handled above go to the default procedure.
  return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
}

static LRESULT OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  // The low four bits of a system command are used by the system itself.
  const WPARAM command = wParam & 0xFFF0;
  // Minimize and close both hide the window to the tray, so closing does not end the program;
  // IDM_EXIT does.
  if (command == SC_MINIMIZE || command == SC_CLOSE) {
    AddTrayIcon(window);
    ShowWindow(window, SW_HIDE);
    return 0;
  }
  return DefWindowProcW(window, WM_SYSCOMMAND, wParam, lParam);
}

static LRESULT OnTrayNotify(HWND window, LPARAM lParam) {
  // For the tray callback, lParam carries the mouse message that happened on the icon.
  if (lParam == WM_LBUTTONDBLCLK) {
    RemoveTrayIcon(window);
    ShowWindow(window, SW_SHOWNORMAL);
  }
  return 0;
}

static LRESULT OnVScroll(LPARAM lParam) {
  // lParam is the scroll bar control that sent the message, which is told to scroll its caret into
  // view.
  SendMessageW(reinterpret_cast<HWND>(lParam), EM_SCROLLCARET, 0, 0);
  return 0;
}

static LRESULT OnDestroy(HWND window) {
  // Otherwise the icon stays behind in the notification area until the
  // pointer passes over it.
  RemoveTrayIcon(window);
  WSACleanup();
  PostQuitMessage(0);
  return 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_SIZE:
      return OnSize(window);
    case WM_PAINT:
      return OnPaint(window);
    case WM_COMMAND:
      return OnCommand(window, wParam, lParam);
    case WM_SYSCOMMAND:
      return OnSysCommand(window, wParam, lParam);
    case TrayNotifyMessage:
      return OnTrayNotify(window, lParam);
    case WM_VSCROLL:
      return OnVScroll(lParam);
    case WM_DESTROY:
      return OnDestroy(window);
    case ConnectedSystemsChanged:
      OnConnectedSystemsChanged(window);
      return 0;
    case WM_TIMER:
      // Timers other than the refresh timer fall through to the default procedure.
      if (OnRefreshTimer(window, wParam)) return 0;
      break;
  }
  // The taskbar-created id is registered at run time, so it cannot be a case label.
  if (message == TaskbarCreatedMessage()) {
    OnTaskbarCreated(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
