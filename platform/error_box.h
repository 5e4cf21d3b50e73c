// The error display: a message box on Windows, a line on standard error in the
// headless server.
#pragma once

// Shows text with caption and waits until it is dismissed (information icon, OK).
void ShowErrorBox(const char* text, const char* caption);

// Tests replace the display so that nothing waits for a user; null restores it.
typedef void (*ErrorBoxHandler)(const char* text, const char* caption);
void SetErrorBoxHandler(ErrorBoxHandler handler);

// The platform's own display, used when no handler is set.
void DisplayErrorBox(const char* text, const char* caption);
