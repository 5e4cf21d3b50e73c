#include "shell/dialogs.h"

#include <shellapi.h>

#include "foundation/clsString.h"
#include "shell/help_path.h"

void OpenHelpContents(HWND window) {
  wchar_t executablePath[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, executablePath, MAX_PATH + 1);
  clsString path8(executablePath);
  clsString* helpPath = HelpFilePath(path8);
  BSTR wide = helpPath->ToBSTR();
  ShellExecuteW(window, L"open", wide, nullptr, nullptr, SW_SHOWNORMAL);
  SysFreeString(wide);
  delete helpPath;
}
