/*
 * The main thread takes the four signals synchronously with sigwait or sigtimedwait; the accept
 * thread reports a listener failure by storing its error, marking the listener ended and sending
 * SIGUSR1 to the main thread. A SIGUSR1 counts only after that mark. The signal that ended a wait
 * stays in StopSignal for StopSignalName and ListenerFailed. BlockStopSignals must run first: it
 * fills the set and records the main thread.
 */
#include "daemon/linux/stop_signals.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <initializer_list>
#include <pthread.h>

namespace {
sigset_t StopSignals;
pthread_t MainThread;
std::atomic<int> ListenerError{0};
std::atomic<bool> ListenerEnded{false};
int StopSignal = 0;

// A SIGUSR1 from outside is no stop request.
bool IsStopRequest(int signal) { return signal != SIGUSR1 || ListenerEnded.load(); }
}  // namespace

void BlockStopSignals() {
  sigemptyset(&StopSignals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&StopSignals, signal);
  pthread_sigmask(SIG_BLOCK, &StopSignals, nullptr);
  MainThread = pthread_self();
}

bool WaitForStop(unsigned long milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The time left split for timespec: 1500 ms left gives {1, 500000000}.
    timespec wait{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    const int signal = sigtimedwait(&StopSignals, nullptr, &wait);
    // A timeout, an interruption or an unwanted SIGUSR1 loops and waits for the rest of the time.
    if (signal > 0 && IsStopRequest(signal)) {
      StopSignal = signal;
      return true;
    }
  }
}

void WaitForStopForever() {
  int signal = 0;
  while (sigwait(&StopSignals, &signal) != 0 || !IsStopRequest(signal)) {
  }
  StopSignal = signal;
}

const char* StopSignalName() {
  switch (StopSignal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

bool ListenerFailed(int* error) {
  if (StopSignal != SIGUSR1) return false;
  *error = ListenerError.load();
  return true;
}

void StopForListenerFailure(int error) {
  // The error is stored before the mark and the signal, so the main thread finds it once it takes
  // SIGUSR1.
  ListenerError = error;
  ListenerEnded = true;
  pthread_kill(MainThread, SIGUSR1);
}
