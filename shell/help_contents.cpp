#include "shell/dialogs.h"

#include <shellapi.h>

#include "shell/help_path.h"

void OpenHelpContents(HWND window) {
  // Called from the window procedure: nothing may unwind through USER32.
  try {
    wchar_t executablePath[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, executablePath, MAX_PATH + 1);
    const std::wstring helpPath = HelpFilePath(executablePath);
    ShellExecuteW(window, L"open", helpPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } catch (...) {
    // Out of memory: the help does not open, as when the file is missing.
  }
}
