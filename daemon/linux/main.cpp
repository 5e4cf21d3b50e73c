// The headless Linux server: the network start sequence of the main window,
// a log line per event instead of the information pane, and the table on
// demand through a status file (`--status`).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "net/discovery.h"
#include "net/network_start.h"
#include "net/session_events.h"
#include "platform/error_box.h"
#include "platform/socket_error.h"
#include "platform/sockets.h"
#include "daemon/linux/command_line.h"
#include "daemon/linux/log.h"
#include "daemon/linux/service_notify.h"
#include "daemon/linux/session_log.h"
#include "daemon/linux/status_file.h"
#include "table/connected_systems.h"
#include "daemon/common/terminal_text.h"

namespace {
const char AlreadyRunningMessage[] = "Error! This Version of the Server is already running";

// Until the start is over, the socket layer's messages wait here to join the
// failure's line; afterwards (the responder's receive errors) each is a line.
// The responder thread may show one at any time.
std::mutex StartMutex;
bool Starting = true;
std::string StartErrors;

void LogErrorBox(const char* text, const char* caption) {
  std::string line = std::string(caption) + " " + text;
  {
    std::lock_guard<std::mutex> hold(StartMutex);
    if (Starting) {
      StartErrors += (StartErrors.empty() ? "" : "; ") + line;
      return;
    }
  }
  LogLine(LogPriority::Error, line);
}

// The messages gathered so far; with last set, the start is over.
std::string TakeStartErrors(bool last) {
  std::lock_guard<std::mutex> hold(StartMutex);
  if (last) Starting = false;
  std::string errors;
  errors.swap(StartErrors);
  return errors;
}

std::string WithoutLineEnds(const char* paneText) {
  std::string text = TerminalText(paneText);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string OwnStatusDirectory() {
  return StatusDirectory(std::getenv("RUNTIME_DIRECTORY"), std::getenv("XDG_RUNTIME_DIR"), getuid());
}

int Serve() {
  // Blocked before any thread starts, so that every thread inherits it and
  // only the final wait below takes the stop signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a vanished workstation must not end the server

  StartLog(stdout);
  SetErrorBoxHandler(LogErrorBox);
  PlugInSessionEvents(HeadlessSessionEvents);

  NetworkStartResult started = StartNetworkService();
  // The start's last text is the table's heading only when everything listens.
  const bool listening = std::strcmp(started.infoText, ConnectedSystemsHeading) == 0;
  std::string startErrors = TakeStartErrors(false);
  if (started.runProbe && !listening) {
    // The listener's steps show no error box; their error is still the last one.
    char* message = SocketErrorMessage(LastSocketError());
    startErrors = message;
    FreeSocketErrorMessage(message);
  }
  if (listening) {
    std::string problem;
    if (OpenStatusDirectory(OwnStatusDirectory(), &problem)) {
      StartStatusWriter();
    } else {
      LogLine(LogPriority::Warning, "No status file: " + problem);
    }
    LogLine(LogPriority::Info, std::string("trvlicman-headless ") + TRV_VERSION +
                                   " started: listening on UDP and TCP port 55555");
  }
  if (started.runProbe) {
    ServerProbe();
    if (AnotherServerRunning) {
      // The other server serves the network: nothing here to restart. A
      // service manager takes an end before readiness for a failure, and
      // would restart it; told ready first, it takes exit 0 for a clean end.
      LogLine(LogPriority::Error, AlreadyRunningMessage);
      StopStatusWriter();
      NotifyServiceManager("STATUS=Another server of this version runs on the network\nREADY=1");
      return 0;
    }
  }
  if (!listening) {
    // Non-zero, so that a service manager tries again while the port is taken.
    LogLine(LogPriority::Error, "Network start failed: " + WithoutLineEnds(started.infoText) +
                                    (startErrors.empty() ? "" : " " + startErrors));
    return 1;
  }
  const std::string probeErrors = TakeStartErrors(true);
  if (!probeErrors.empty()) LogLine(LogPriority::Warning, "Start-up probe failed: " + probeErrors);
  NotifyServiceManager("READY=1");

  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  NotifyServiceManager("STOPPING=1");
  LogLine(LogPriority::Info, std::string("Stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
  StopStatusWriter();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  switch (ParseCommandLine(argc, argv)) {
    case Command::Help:
      std::fputs(UsageText, stdout);
      return 0;
    case Command::Version:
      std::printf("trvlicman-headless %s\n", TRV_VERSION);
      return 0;
    case Command::Status:
      return PrintServerStatus(
          StatusLookupDirectories(std::getenv("RUNTIME_DIRECTORY"), std::getenv("XDG_RUNTIME_DIR"), getuid()));
    case Command::Unknown:
    default:  // the other editions' options
      std::fputs(UsageText, stderr);
      return ExitUsage;
    case Command::Serve:
      break;
  }
  const int code = Serve();
  // Session threads still run and are never joined: end here, without the
  // static destructors they might still need.
  std::fflush(stdout);
  std::_Exit(code);
}
