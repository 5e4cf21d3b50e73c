/*
 * Keeps one process-wide atomic stop flag. A console control handler on Windows, or a
 * SIGINT/SIGTERM handler elsewhere, sets it; StopRequested and SleepUnlessStopped read it.
 * InstallStopHandler must run first, or a stop is never seen.
 */
#include "tools/workstation/stop_signal.h"

#include <atomic>

#include "platform/sleep.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

static std::atomic<bool> Stop{false};

#ifdef _WIN32
static BOOL WINAPI OnConsoleControl(DWORD) {
  Stop.store(true);
  // Returning TRUE tells Windows the event is handled, so the default process termination does not
  // happen.
  return TRUE;
}
#else
static void OnSignal(int) { Stop.store(true); }
#endif

void InstallStopHandler() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool StopRequested() { return Stop.load(); }

void SleepUnlessStopped(unsigned long milliseconds) {
  // Sleeping in 100 ms slices bounds how late a stop is noticed; for example, 10000 ms is slept as
  // 100 slices.
  const unsigned long step = 100;
  while (milliseconds > 0 && !StopRequested()) {
    unsigned long now = milliseconds < step ? milliseconds : step;
    Sleep(now);
    milliseconds -= now;
  }
}
