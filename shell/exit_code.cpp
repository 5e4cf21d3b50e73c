/*
 * The exit code is 1 when GetMessageW failed, otherwise WM_QUIT's wParam cast to int.
 */
#include "shell/exit_code.h"

int MessageLoopExitCode(int lastGetMessage, uintptr_t quitCode) {
  if (lastGetMessage < 0) return MessageLoopFailedExitCode;
  return static_cast<int>(quitCode);
}
