#include "daemon/windows/server_run.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "daemon/common/not_served_count.h"
#include "daemon/common/refusal_limit.h"
#include "daemon/common/seats.h"
#include "daemon/common/session_texts.h"
#include "daemon/common/standby.h"
#include "daemon/common/standbys_seen.h"
#include "daemon/common/start_errors.h"
#include "daemon/common/terminal_text.h"
#include "daemon/common/settings.h"
#include "daemon/history/history_recorder.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/status_file.h"
#include "daemon/windows/web_page.h"
#include "net/discovery.h"
#include "net/network_start.h"
#include "net/session_events.h"
#include "net/session_protocol.h"
#include "platform/error_box.h"
#include "platform/socket_error.h"
#include "platform/sockets.h"
#include "table/connected_systems.h"

namespace {
HANDLE StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
std::mutex StopMutex;
std::string StopReason = "stop request";

void ErrorBoxEvent(const char* text, const char* caption) {
  const std::string line = std::string(caption) + " " + text;
  if (!KeepStartError(line)) ReportServiceEvent(MSG_FAILURE, {line});
}

// Under MessageGate, so that the count and the event come in the order they happened.
void ReportSeats(int32_t connected) {
  const SeatsChange change = NoteSeatsInUse(connected);
  if (change == SeatsChange::None) return;
  ReportServiceEvent(change == SeatsChange::AllTaken ? MSG_SEATS_TAKEN : MSG_SEAT_FREE,
                     {std::to_string(Seats()), std::to_string(connected)});
}

void Joined(const SessionRecord& record, int32_t connected) {
  RecordJoined(record);
  ReportServiceEvent(MSG_JOINED,
                     {ShownName(record), ShownAddress(record), std::to_string(record.sessionId), std::to_string(connected)});
  ReportSeats(connected);
  MarkStatusChanged();
}

void Ended(const SessionRecord& record, SessionEnd why, int32_t connected) {
  RecordLeft(record, why);
  ReportServiceEvent(IsNormalEnd(why) ? MSG_LEFT : MSG_LEFT_ABNORMALLY,
                     {ShownName(record), ShownAddress(record), std::to_string(record.sessionId), EndReasonText(why),
                      std::to_string(connected)});
  ReportSeats(connected);
  MarkStatusChanged();
}

void ReportRefusals(const std::string& address, unsigned long count) {
  if (count == 1) ReportServiceEvent(MSG_REFUSED, {address});
  if (count > 1) ReportServiceEvent(MSG_REFUSED_REPEATEDLY, {std::to_string(count), address});
}

void Refused(const SessionRecord& record) {
  RecordRefused(record, "version");
  ReportRefusals(ShownAddress(record), NoteRefusal(ShownAddress(record), RefusalClockSeconds()));
}

void ReportNotServed(const NotServedReport& report) {
  ReportServiceEvent(report.sinceLastReport ? MSG_NOT_SERVED_AGAIN : MSG_NOT_SERVED,
                     {std::to_string(report.notAccepted), std::to_string(report.notStarted)});
}

void NotServedEvent(NotServed why) {
  RecordNotServed(why);
  NotServedReport report;
  if (CountNotServedFor(why, std::chrono::steady_clock::now(), &report)) ReportNotServed(report);
}

bool WaitForStop(unsigned long milliseconds) { return WaitForSingleObject(StopEvent, milliseconds) == WAIT_OBJECT_0; }
}  // namespace

const SessionEvents ServiceSessionEvents = {Joined, Ended, Refused, NotServedEvent};

void ReportNotServedRemainder() {
  NotServedReport report;
  if (TakeNotServedRemainder(&report)) ReportNotServed(report);
}

void RequestStop(const char* why) {
  {
    std::lock_guard<std::mutex> hold(StopMutex);
    if (WaitForSingleObject(StopEvent, 0) == WAIT_OBJECT_0) return;
    StopReason = why;
  }
  SetEvent(StopEvent);
}

namespace {
// The status file shows the table, or the standby; it is opened once, by the
// first start that serves or stands by, and the server's mutex stays held.
void OpenStatusOnce() {
  static bool opened = false;
  if (opened) return;
  opened = true;
  std::string problem;
  if (OpenStatusFolder(StatusFolder(), &problem)) {
    StartStatusWriter();
  } else {
    ReportServiceEvent(MSG_NO_STATUS_FILE, {problem});
  }
}

void HistoryNotice(const std::string& line) { ReportServiceEvent(MSG_FAILURE, {line}); }

// Read once at the start; the history and the page take what they need.
Settings ServiceSettings = DefaultSettings();

void StartHistoryOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  std::string problem = "no ProgramData folder";
  const std::string folder = HistoryFolder();
  SetHistoryDayLimit(ServiceSettings.historyDayLimit);
  SetHistorySeats(ServiceSettings.seats);
  if (folder.empty() || !StartHistory(folder, ServiceSettings.historyDays, HistoryNotice, &problem))
    ReportServiceEvent(MSG_FAILURE, {"No usage history: " + problem});
}

void AnnounceStandby(const std::string& address) {
  MarkStatusChanged();
  ReportServiceEvent(MSG_STANDING_BY, {address});
}

void ReportAdmitsNobodyEvent(const std::string& address) { ReportServiceEvent(MSG_FAILURE, {AdmitsNobodyText(address)}); }

enum class StartOutcome { Serving, AnotherServer, Failed };

// One start as at start-up: the network service, then the probe. *failure
// says why a start failed; *other names the server that answered the probe.
StartOutcome StartServing(std::string* failure, std::string* other) {
  BeginStart();
  const NetworkStartResult started = StartNetworkService();
  // The start's last text is the table's heading only when everything listens.
  const bool listening = std::strcmp(started.infoText, ConnectedSystemsHeading) == 0;
  std::string startErrors = TakeStartErrors(false);
  if (started.runProbe && !listening) {
    // The listener's steps show no error box; their error is still the last one.
    char* message = SocketErrorMessage(LastSocketError());
    startErrors = message;
    FreeSocketErrorMessage(message);
  }
  // Before the probe: workstations may join during its 2 s.
  if (listening) StartHistoryOnce();
  if (started.runProbe && ProbeForAnotherServer(other)) {
    TakeStartErrors(true);
    return StartOutcome::AnotherServer;
  }
  if (!listening) {
    TakeStartErrors(true);
    *failure = WithoutLineEnds(started.infoText) + (startErrors.empty() ? "" : " " + startErrors);
    return StartOutcome::Failed;
  }
  OpenStatusOnce();
  ReportServiceEvent(MSG_STARTED, {TRV_VERSION});
  const std::string probeErrors = TakeStartErrors(true);
  if (!probeErrors.empty()) ReportServiceEvent(MSG_PROBE_FAILED, {probeErrors});
  return StartOutcome::Serving;
}

std::string StopText() {
  std::lock_guard<std::mutex> hold(StopMutex);
  return StopReason;
}

ServerEnd Serve(void (*serving)()) {
  SetErrorBoxHandler(ErrorBoxEvent);
  PlugInCountedSessionEvents(ServiceSessionEvents);
  ServiceSettings = ReadServiceSettings();
  SetSeats(ServiceSettings.seats);
  StartNotingStandbys();
  ReportAdmitsNobody = ReportAdmitsNobodyEvent;

  std::string failure, other;
  StartOutcome outcome = StartServing(&failure, &other);
  if (outcome == StartOutcome::Failed) {
    ReportServiceEvent(MSG_START_FAILED, {failure});
    return ServerEnd::PortsUnavailable;
  }
  if (!StartRefusalReports(ReportRefusals))
    ReportServiceEvent(MSG_FAILURE, {"held-back refused joins are reported only at the stop: their thread could not start"});
  // A service that stands by runs too: it takes the stop controls.
  serving();
  StartWebPage(ServiceSettings);  // standing by shows there too
  while (outcome != StartOutcome::Serving) {
    // A take-over that failed stands by again, for the server stood by for before.
    if (outcome == StartOutcome::Failed) ReportServiceEvent(MSG_START_FAILED, {failure + "; standing by again"});
    StopNetworkService();
    EndAdmittedSessions();  // admitted while the probe ran: the status shows only the standby
    SetStandingBy(other);
    OpenStatusOnce();
    AnnounceStandby(other);
    if (!StandByUntilFree(&other, WaitForStop, AnnounceStandby)) {
      StopRefusalReports();  // of a take-over that served for a moment
      ReportNotServedRemainder();
      ReportServiceEvent(MSG_STOPPED, {StopText()});
      StopHistory();
      StopWebPage();
      StopStatusWriter();
      return ServerEnd::Stopped;
    }
    ReportServiceEvent(MSG_TAKING_OVER, {other});
    CountTakeover(other, std::time(nullptr));
    SetStandingBy("");
    MarkStatusChanged();
    std::string answered;
    outcome = StartServing(&failure, &answered);
    if (outcome == StartOutcome::AnotherServer) other = answered;
  }

  WaitForStop(INFINITE);
  StopRefusalReports();
  ReportNotServedRemainder();
  ReportServiceEvent(MSG_STOPPED, {StopText()});
  StopHistory();
  StopWebPage();
  StopStatusWriter();
  return ServerEnd::Stopped;
}
}  // namespace

ServerEnd RunServer(void (*serving)()) {
  StartEventQueue();
  const ServerEnd end = Serve(serving);
  // The last events (the stop, the failure) get a second; a sink that hangs
  // does not keep the service from reporting its end.
  StopEventQueue(1000);
  return end;
}
