#include "shell/dialogs.h"

#include "foundation/clsString.h"
#include "shell/resources/resource.h"
#include "shell/server_status_text.h"
#include "shell/settings.h"

static bool IsCloseCommand(WPARAM wParam) {
  const WORD command = LOWORD(wParam);
  return command == IDOK || command == IDCANCEL;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (IsCloseCommand(wParam)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

static void FillServerStatus(HWND dialog) {
  clsString text;
  text.Append(ServerStatusText(AutoStart));
  BSTR wide = text.ToBSTR();
  SetWindowTextW(GetDlgItem(dialog, IDC_STATUS_TEXT), wide);
  SysFreeString(wide);
}

INT_PTR CALLBACK ServerStatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      FillServerStatus(dialog);
      return TRUE;
    case WM_COMMAND:
      if (IsCloseCommand(wParam)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}
