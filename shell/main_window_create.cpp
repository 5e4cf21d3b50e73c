/*
 * Registers the main window class and the status pane class with the same icons, menu and
 * background. It then creates the main window centred on the desktop. The window at once minimizes
 * itself, which the main window procedure turns into hiding behind a tray icon.
 * RegisterWindowClasses must run before CreateMainWindow, whose WM_CREATE starts the network
 * service.
 */
#include "shell/main_window.h"

#include "platform/locale.h"
#include "shell/resources/resource.h"
#include "shell/shell_state.h"
#include "shell/status_pane.h"
#include "shell/tray_icon.h"
#include "shell/window_geometry.h"

static void RegisterWindowClass(HINSTANCE instance, const wchar_t* className, WNDPROC procedure) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_TRVLICMAN));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one is how a class names a system colour brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszMenuName = MAKEINTRESOURCEW(IDC_TRVLICMAN);
  windowClass.lpszClassName = className;
  windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL));
  RegisterClassExW(&windowClass);
}

void RegisterWindowClasses(HINSTANCE instance) {
  RegisterWindowClass(instance, MainWindowClassName, MainWindowProc);
  RegisterWindowClass(instance, StatusPaneClassName, StatusPaneProc);
}

bool CreateMainWindow(HINSTANCE instance, int showCommand) {
  // Set before the window exists, because WM_CREATE creates the panes with it and the status pane
  // loads its bitmap through it.
  ModuleInstance = instance;
  SelectProgramLocale();

  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  const WindowPlacement placement = MainWindowPlacement(desktop.left, desktop.top, desktop.right, desktop.bottom);

  HWND window = CreateWindowExW(0, MainWindowClassName, WindowTitle, WS_DLGFRAME | WS_SYSMENU | WS_MINIMIZEBOX,
                                placement.x, placement.y, placement.width, placement.height, nullptr, nullptr,
                                instance, nullptr);
  // CreateWindowExW also returns null when OnCreate destroyed the window because another server
  // runs.
  if (!window) return false;

  ShowWindow(window, showCommand);
  UpdateWindow(window);
  // The program lives in the notification area from the start.
  SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  return true;
}
