// The connected-systems text in the main window's panes. The calls are sent to
// the GUI thread, which never waits for MessageGate, so they cannot lock up.
#include <cstdlib>

#include "table/connected_systems.h"
#include "table/panes.h"

HWND StatusPane = nullptr;
HWND InfoPane = nullptr;

void SetInfoWindowText(const char* text) {
  wchar_t* current = nullptr;
  clsString* combined = nullptr;
  BSTR wide = nullptr;
  try {
    int length = GetWindowTextLengthW(InfoPane);
    if (length != 0) {
      current = new wchar_t[static_cast<size_t>(length) + 1];
      current[0] = L'\0';
      GetWindowTextW(InfoPane, current, length + 1);
    }
    combined = new clsString(current ? current : L"");
    combined->Append(text);
    wide = combined->ToBSTR();
    SetWindowTextW(InfoPane, wide);
    LRESULT lines = SendMessageW(InfoPane, EM_GETLINECOUNT, 0, 0);
    SendMessageW(InfoPane, EM_LINESCROLL, 0, lines - 1);
  } catch (...) {
    MessageBoxW(nullptr, L"SetInfoWindowText", L"", MB_OK);
  }
  if (wide) SysFreeString(wide);
  delete combined;
  delete[] current;
}

void ShowConnectedSystems(const clsString& entries) {
  SetWindowTextA(InfoPane, ConnectedSystemsHeading);
  SetInfoWindowText(entries.Text());
  InvalidateRect(StatusPane, nullptr, TRUE);
}
