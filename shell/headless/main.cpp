// The headless Linux server: the network start sequence of the main window,
// with the terminal standing in for the information pane.
#include <csignal>
#include <clocale>
#include <cstdio>
#include <unistd.h>

#include "net/discovery.h"
#include "net/network_start.h"
#include "table/terminal_text.h"

static volatile std::sig_atomic_t StopRequested = 0;

static void RequestStop(int) { StopRequested = 1; }

static void PrintPaneText(const char* text) {
  std::fputs(TerminalText(text).c_str(), stdout);
  std::fflush(stdout);
}

int main() {
  std::setlocale(LC_ALL, "");
  std::signal(SIGPIPE, SIG_IGN);  // a vanished workstation must not end the server
  struct sigaction stop = {};
  stop.sa_handler = RequestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  NetworkStartResult started = StartNetworkService();
  PrintPaneText(started.infoText);
  // Nothing was started: unlike the window, a headless server has nothing left to show.
  if (!started.runProbe) return 1;
  {
    ServerProbe();
    if (AnotherServerRunning) {
      std::puts("Error! This Version of the Server is already running");
      return 0;
    }
  }
  std::fflush(stdout);
  while (!StopRequested) pause();
  return 0;
}
