// The headless Linux server: the network start sequence of the main window,
// a log line per event instead of the information pane, and the table on
// demand through a status file (`--status`).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include "net/discovery.h"
#include "net/network_start.h"
#include "net/session_events.h"
#include "net/session_protocol.h"
#include "platform/error_box.h"
#include "platform/socket_error.h"
#include "platform/sockets.h"
#include "daemon/common/refusal_limit.h"
#include "daemon/common/seats.h"
#include "daemon/common/standby.h"
#include "daemon/common/standbys_seen.h"
#include "daemon/history/history_place.h"
#include "daemon/common/settings.h"
#include "daemon/history/history_recorder.h"
#include "daemon/history/report_command.h"
#include "daemon/common/start_errors.h"
#include "daemon/linux/command_line.h"
#include "daemon/linux/log.h"
#include "daemon/linux/not_served_log.h"
#include "daemon/linux/service_notify.h"
#include "daemon/linux/session_log.h"
#include "daemon/linux/status_file.h"
#include "daemon/web/web_tls.h"
#include "daemon/linux/stop_signals.h"
#include "daemon/linux/web_page.h"
#include "daemon/common/session_counts.h"
#include "table/connected_systems.h"
#include "daemon/common/terminal_text.h"

namespace {
const char AlreadyRunningMessage[] = "Error! This Version of the Server is already running";
// The listening socket failed after the start: restarted by the service manager.
const int ExitListenerFailed = 1;

void LogErrorBox(const char* text, const char* caption) {
  const std::string line = std::string(caption) + " " + text;
  if (!KeepStartError(line)) LogLine(LogPriority::Error, line);
}

std::string OwnStatusDirectory() {
  return StatusDirectory(std::getenv("RUNTIME_DIRECTORY"), PrivateRuntimeDir(std::getenv("XDG_RUNTIME_DIR")), getuid());
}

void StartStatusFileOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  std::string problem;
  // systemd's directory is as it should be; any other may need a fresh one.
  const char* systemdDirectory = std::getenv("RUNTIME_DIRECTORY");
  if (OpenStatusDirectory(OwnStatusDirectory(), !systemdDirectory || !*systemdDirectory, &problem)) {
    StartStatusWriter();
  } else {
    LogLine(LogPriority::Warning, "No status file: " + problem);
  }
}

void HistoryNotice(const std::string& line) { LogLine(LogPriority::Warning, line); }

// Read once at the start; the history and the page take what they need.
Settings ServerSettings = DefaultSettings();

void StartHistoryOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  const std::string folder =
      OwnHistoryFolder(std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  std::string problem = "no folder for it ($XDG_STATE_HOME and $HOME unset)";
  SetHistoryDayLimit(ServerSettings.historyDayLimit);
  SetHistorySeats(ServerSettings.seats);
  if (folder.empty() || !StartHistory(folder, ServerSettings.historyDays, HistoryNotice, &problem))
    LogLine(LogPriority::Warning, "No usage history: " + problem);
}

void AnnounceStandby(const std::string& address) {
  MarkStatusChanged();
  LogLine(LogPriority::Info, StandingByText(address));
  NotifyServiceManager(("READY=1\nSTATUS=" + StandingByText(address)).c_str());
}

void LogAdmitsNobody(const std::string& address) { LogLine(LogPriority::Warning, AdmitsNobodyText(address)); }

enum class StartOutcome { Serving, AnotherServer, Failed };

// One start as at start-up: the network service, then the probe. *failure
// says why a start failed; *other names the server that answered the probe.
StartOutcome StartServing(std::string* failure, std::string* other) {
  BeginStart();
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
    StartStatusFileOnce();
    StartHistoryOnce();
    LogLine(LogPriority::Info, std::string("trvlicman-headless ") + TRV_VERSION +
                                   " started: listening on UDP and TCP port 55555");
  }
  if (started.runProbe && ProbeForAnotherServer(other)) {
    TakeStartErrors(true);
    return StartOutcome::AnotherServer;
  }
  if (!listening) {
    TakeStartErrors(true);
    *failure = "Network start failed: " + WithoutLineEnds(started.infoText) +
               (startErrors.empty() ? "" : " " + startErrors);
    return StartOutcome::Failed;
  }
  const std::string probeErrors = TakeStartErrors(true);
  if (!probeErrors.empty()) LogLine(LogPriority::Warning, "Start-up probe failed: " + probeErrors);
  return StartOutcome::Serving;
}

int Serve(bool standby) {
  BlockStopSignals();
  std::signal(SIGPIPE, SIG_IGN);  // a vanished workstation must not end the server

  StartLog(stdout);
  SetErrorBoxHandler(LogErrorBox);
  PlugInSessionEvents(HeadlessSessionEvents);
  PlugInListenerEnded(StopForListenerFailure);
  ReportAdmitsNobody = LogAdmitsNobody;
  StartSessionCounting(std::time(nullptr));
  ServerSettings = ReadServerSettings();
  SetSeats(ServerSettings.seats);
  StartNotingStandbys();

  std::string failure, other;
  StartOutcome outcome = StartServing(&failure, &other);
  if (outcome == StartOutcome::Failed) {
    // Non-zero, so that a service manager tries again while the port is taken.
    LogLine(LogPriority::Error, failure);
    return 1;
  }
  if (outcome == StartOutcome::AnotherServer && !standby) {
    // The other server serves the network: nothing here to restart. A
    // service manager takes an end before readiness for a failure, and
    // would restart it; told ready first, it takes exit 0 for a clean end.
    LogLine(LogPriority::Error, AlreadyRunningMessage);
    StopStatusWriter();
    NotifyServiceManager("STATUS=Another server of this version runs on the network\nREADY=1");
    return 0;
  }
  if (!StartRefusalReports(LogHeldBackRefusals))
    LogLine(LogPriority::Warning, "Held-back refused joins are reported only at the stop: their thread could not start");
  StartWebPage(ServerSettings);  // standing by shows there too
  bool tookOver = false;
  while (outcome != StartOutcome::Serving) {
    // A take-over that failed stands by again, for the server stood by for before.
    if (outcome == StartOutcome::Failed) LogLine(LogPriority::Error, failure + "; standing by again");
    StopNetworkService();
    EndAdmittedSessions();  // admitted while the probe ran: the status shows only the standby
    StartStatusFileOnce();
    SetStandingBy(other);
    AnnounceStandby(other);
    if (!StandByUntilFree(&other, WaitForStop, AnnounceStandby)) {
      NotifyServiceManager("STOPPING=1");
      StopRefusalReports();  // of a take-over that served for a moment
      LogLine(LogPriority::Info, std::string("Stopping on ") + StopSignalName());
      StopHistory();
      StopWebPage();
      StopStatusWriter();
      return 0;
    }
    LogLine(LogPriority::Info, TakingOverText(other));
    CountTakeover(other, std::time(nullptr));
    SetStandingBy("");
    MarkStatusChanged();
    std::string answered;
    outcome = StartServing(&failure, &answered);
    if (outcome == StartOutcome::AnotherServer) other = answered;
    tookOver = true;
  }
  NotifyServiceManager(tookOver ? "READY=1\nSTATUS=Serving the network on UDP and TCP port 55555" : "READY=1");

  WaitForStopForever();
  StopRefusalReports();
  int listenerError = 0;
  if (ListenerFailed(&listenerError)) {
    // Discovery still answers, but nobody can join: better restarted.
    char* message = SocketErrorMessage(listenerError);
    LogLine(LogPriority::Error, std::string("The session listener failed (") + message +
                                    "): no workstation can join any more; ending");
    FreeSocketErrorMessage(message);
    StopHistory();
    StopWebPage();
    StopStatusWriter();
    return ExitListenerFailed;
  }
  NotifyServiceManager("STOPPING=1");
  LogNotServedRemainder();
  LogLine(LogPriority::Info, std::string("Stopping on ") + StopSignalName());
  StopHistory();
  StopWebPage();
  StopStatusWriter();
  return 0;
}
}  // namespace

// The made certificate for the page, at install and before each start
// under systemd (as root, which alone may write beside the token).
int MakeCertificateCommand() {
  std::vector<std::string> problems;
  const std::string settingsPath = SettingsPath(std::getenv("TRVLICMAN_CONFIG"));
  const Settings settings = ReadSettingsFile(settingsPath, &problems);
  TlsCertificate certificate;
  bool made = false;
  std::string why;
  const std::string folder = MadeCertificateFolder(settings, settingsPath);
  if (!MakeCertificateIfDue(folder, static_cast<long long>(time(nullptr)), &certificate, &made, &why)) {
    std::fprintf(stderr, "trvlicman-headless: no certificate made: %s\n", why.c_str());
    return 1;
  }
  std::printf("%s %s/%s, SHA-256 fingerprint %s, valid until %s\n", made ? "Made" : "Kept", folder.c_str(),
              MadeCertificateName, certificate.fingerprint.c_str(), UtcTime(certificate.notAfter).c_str());
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--make-certificate") == 0) return MakeCertificateCommand();
  if (argc >= 2 && std::strcmp(argv[1], "--report") == 0) {
    const std::string folder =
        ReportHistoryFolder(std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    return RunReport(argc - 2, argv + 2, folder, static_cast<long long>(time(nullptr)), stdout, stderr);
  }
  const Command command = ParseCommandLine(argc, argv);
  switch (command) {
    case Command::Help:
      std::fputs(UsageText, stdout);
      return 0;
    case Command::Version:
      std::printf("trvlicman-headless %s\n", TRV_VERSION);
      return 0;
    case Command::Status:
      return PrintServerStatus(
          StatusLookupDirectories(std::getenv("RUNTIME_DIRECTORY"), PrivateRuntimeDir(std::getenv("XDG_RUNTIME_DIR")),
                                  getuid()));
    case Command::Unknown:
    default:  // the other editions' options
      std::fputs(UsageText, stderr);
      return ExitUsage;
    case Command::Serve:
    case Command::Standby:
      break;
  }
  const int code = Serve(command == Command::Standby);
  StopLog();
  // Session threads still run and are never joined: end here, without the
  // static destructors they might still need.
  std::fflush(stdout);
  std::_Exit(code);
}
