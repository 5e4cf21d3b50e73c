// The program's exit code once its message loop has ended.
#pragma once

#include <cstdint>

// When GetMessageW itself failed (-1), the loop's last message is no WM_QUIT
// and its wParam means nothing: the program says it failed.
const int MessageLoopFailedExitCode = 1;

// lastGetMessage: what the final GetMessageW returned (0 for WM_QUIT, -1 on
// failure); quitCode: that message's wParam.
int MessageLoopExitCode(int lastGetMessage, uintptr_t quitCode);
