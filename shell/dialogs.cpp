#include "shell/dialogs.h"

#include "foundation/clsString.h"
#include "shell/resources/resource.h"
#include "shell/server_status_text.h"
#include "shell/settings.h"

// OK and Cancel (Escape) end either dialog.
static INT_PTR EndOnCloseCommand(HWND dialog, WPARAM wParam) {
  const WORD command = LOWORD(wParam);
  if (command != IDOK && command != IDCANCEL) return FALSE;
  EndDialog(dialog, command);
  return TRUE;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      return EndOnCloseCommand(dialog, wParam);
  }
  return FALSE;
}

static void FillServerStatus(HWND dialog) {
  clsString text;
  text.Append(ServerStatusText(AutoStart));
  BSTR wide = text.ToBSTR();  // the last step that can fail: nothing to release before it
  SetWindowTextW(GetDlgItem(dialog, IDC_STATUS_TEXT), wide);
  SysFreeString(wide);
}

INT_PTR CALLBACK ServerStatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // No exception may unwind through USER32; without memory for the text
      // the dialog still opens and closes.
      try {
        FillServerStatus(dialog);
      } catch (...) {
      }
      return TRUE;
    case WM_COMMAND:
      return EndOnCloseCommand(dialog, wParam);
  }
  return FALSE;
}
