// The main window's two panes, set once by the main window before any network
// thread starts, and the information pane's append operation.
#pragma once

#ifdef _WIN32
#include <windows.h>

extern HWND StatusPane;  // repainted to show AdmittedCount
extern HWND InfoPane;    // read-only multi-line EDIT: the connected-systems text
#endif

// Appends 8-bit text (null or empty appends nothing) to the information pane
// and scrolls it toward the end. Failures show "SetInfoWindowText".
void SetInfoWindowText(const char* text);
