/*
 * Entry point. It loads the title and class name, hands off to a window already running, loads the
 * settings and creates the main window. It then runs the message loop until WM_QUIT or a failure.
 */
#include <windows.h>

#include "shell/exit_code.h"
#include "shell/main_window.h"
#include "shell/resources/resource.h"
#include "shell/settings.h"
#include "shell/shell_state.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  LoadStringW(instance, IDS_APP_TITLE, WindowTitle, ShellTextCapacity);
  LoadStringW(instance, IDC_TRVLICMAN, MainWindowClassName, ShellTextCapacity);

  // One copy per desktop: bring the running one forward and leave.
  if (HWND running = FindWindowW(MainWindowClassName, WindowTitle)) {
    // The running copy may be hidden in the tray, so it is also shown.
    SetForegroundWindow(running);
    ShowWindow(running, SW_SHOW);
    return 0;
  }

  // Without readable settings the program does not start.
  if (!LoadSettings()) {
    MessageBoxW(nullptr, L"Error Accessing the System Registry!", L"System Registry", MB_OK);
    return 0;
  }
  RegisterWindowClasses(instance);
  if (!CreateMainWindow(instance, showCommand)) return 0;

  HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDC_TRVLICMAN));
  MSG message = {};
  // GetMessageW gives -1 on failure; looping on it would never end.
  BOOL got = 0;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    // Messages taken by an accelerator are neither translated nor dispatched.
    if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // got is 0 after WM_QUIT, whose wParam holds the code given to PostQuitMessage, and -1 after a
  // failure.
  return MessageLoopExitCode(got, message.wParam);
}
