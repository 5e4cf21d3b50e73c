// The connected-systems text in the main window's panes. A change only marks
// the text stale and repaints the count; the GUI thread renders the whole text
// from a copy of the table, at most once per RefreshSpacingMs, so a storm of
// joins neither holds MessageGate through renders nor queues one render per
// join.
#include <atomic>
#include <cstdlib>
#include <memory>

#include "table/connected_systems.h"
#include "table/panes.h"

HWND StatusPane = nullptr;
HWND InfoPane = nullptr;

namespace {
const ULONGLONG RefreshSpacingMs = 100;
const UINT_PTR RefreshTimer = 0x7472;

std::atomic<bool> RefreshPosted{false};  // a ConnectedSystemsChanged is on its way
// The GUI thread's own.
ULONGLONG LastRefresh = 0;
bool RefreshTimerSet = false;
bool Showing = false;  // a failure's message box runs a message loop inside

void ShowConnectedSystems(const clsString& entries) {
  SetWindowTextA(InfoPane, ConnectedSystemsHeading);
  SetInfoWindowText(entries.Text());
}
}  // namespace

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

void RefreshConnectedSystems() {
  // Repainting reads AdmittedCount, so the count changes at once. Without
  // panes (the service) there is nothing to do: a null window would make
  // InvalidateRect repaint every window of the desktop.
  if (StatusPane) InvalidateRect(StatusPane, nullptr, TRUE);
  if (!InfoPane) return;
  if (RefreshPosted.exchange(true)) return;
  if (!PostMessageW(GetParent(InfoPane), ConnectedSystemsChanged, 0, 0)) RefreshPosted = false;
}

void ShowConnectedSystemsNow() {
  if (Showing) return;
  Showing = true;
  // Cleared before the copy: a change after this point posts again, so the
  // last change of a burst is always shown.
  RefreshPosted = false;
  try {
    int32_t count = 0;
    std::unique_ptr<SessionRecord[]> records(CopyConnectedSystems(count));
    std::unique_ptr<clsString> entries(ConnectedSystemsText(records.get(), count));
    records.reset();
    ShowConnectedSystems(*entries);
  } catch (...) {
    // No memory to render: the pane keeps its text until the next change.
  }
  // From the end: however long a render takes, the GUI thread gets the spacing
  // for everything else.
  LastRefresh = GetTickCount64();
  Showing = false;
}

void OnConnectedSystemsChanged(HWND window) {
  if (RefreshTimerSet) return;
  const ULONGLONG since = GetTickCount64() - LastRefresh;
  if (since >= RefreshSpacingMs && !Showing) {
    ShowConnectedSystemsNow();
    return;
  }
  const ULONGLONG wait = since < RefreshSpacingMs ? RefreshSpacingMs - since : RefreshSpacingMs;
  RefreshTimerSet = SetTimer(window, RefreshTimer, static_cast<UINT>(wait), nullptr) != 0;
  if (!RefreshTimerSet) ShowConnectedSystemsNow();
}

bool OnRefreshTimer(HWND window, UINT_PTR timer) {
  if (timer != RefreshTimer) return false;
  KillTimer(window, RefreshTimer);
  RefreshTimerSet = false;
  if (Showing) {
    OnConnectedSystemsChanged(window);  // after the box that is open now
    return true;
  }
  ShowConnectedSystemsNow();
  return true;
}
