// The main window's two panes, set once by the main window before any network
// thread starts, and the information pane's append operation.
#pragma once

#ifdef _WIN32
#include <windows.h>

extern HWND StatusPane;  // repainted to show AdmittedCount
extern HWND InfoPane;    // read-only multi-line EDIT: the connected-systems text

// Posted to the information pane's parent when the table has changed.
const UINT ConnectedSystemsChanged = WM_APP + 1;

// On the GUI thread, from the parent's window procedure: ConnectedSystemsChanged
// shows the table now, or when the refresh timer is due when the last refresh
// is too recent. OnRefreshTimer is false for a timer not its own.
void OnConnectedSystemsChanged(HWND window);
bool OnRefreshTimer(HWND window, UINT_PTR timer);

// On the GUI thread: sets the information pane to the heading and the entries
// of the table as it is now.
void ShowConnectedSystemsNow();
#endif

// Appends 8-bit text (null or empty appends nothing) to the information pane
// and scrolls it toward the end. Failures show "SetInfoWindowText".
void SetInfoWindowText(const char* text);
