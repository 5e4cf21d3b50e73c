/*
 * The Windows error display is a message box with an information icon that blocks until dismissed.
 */
#include "platform/error_box.h"

#include <windows.h>

void DisplayErrorBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_ICONINFORMATION); }
