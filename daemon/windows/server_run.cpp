#include "daemon/windows/server_run.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "daemon/common/not_served_count.h"
#include "daemon/common/refusal_limit.h"
#include "daemon/common/session_texts.h"
#include "daemon/common/standby.h"
#include "daemon/common/start_errors.h"
#include "daemon/common/terminal_text.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/status_file.h"
#include "daemon/windows/web_page.h"
#include "net/discovery.h"
#include "net/network_start.h"
#include "net/session_events.h"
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

void Joined(const SessionRecord& record, int32_t connected) {
  ReportServiceEvent(MSG_JOINED,
                     {ShownName(record), ShownAddress(record), std::to_string(record.sessionId), std::to_string(connected)});
  MarkStatusChanged();
}

void Ended(const SessionRecord& record, SessionEnd why, int32_t connected) {
  ReportServiceEvent(IsNormalEnd(why) ? MSG_LEFT : MSG_LEFT_ABNORMALLY,
                     {ShownName(record), ShownAddress(record), std::to_string(record.sessionId), EndReasonText(why),
                      std::to_string(connected)});
  MarkStatusChanged();
}

void Refused(const SessionRecord& record) {
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const unsigned long count = NoteRefusal(TerminalName(record.addressText, sizeof record.addressText), now);
  if (count == 1) ReportServiceEvent(MSG_REFUSED, {ShownAddress(record)});
  if (count > 1) ReportServiceEvent(MSG_REFUSED_REPEATEDLY, {std::to_string(count), ShownAddress(record)});
}

void ReportNotServed(const NotServedReport& report) {
  ReportServiceEvent(report.sinceLastReport ? MSG_NOT_SERVED_AGAIN : MSG_NOT_SERVED,
                     {std::to_string(report.notAccepted), std::to_string(report.notStarted)});
}

void NotServedEvent(NotServed why) {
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

void AnnounceStandby(const std::string& address) {
  MarkStatusChanged();
  ReportServiceEvent(MSG_STANDING_BY, {address});
}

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

  std::string failure, other;
  StartOutcome outcome = StartServing(&failure, &other);
  if (outcome == StartOutcome::Failed) {
    ReportServiceEvent(MSG_START_FAILED, {failure});
    return ServerEnd::PortsUnavailable;
  }
  // A service that stands by runs too: it takes the stop controls.
  serving();
  StartWebPage();  // standing by shows there too
  while (outcome != StartOutcome::Serving) {
    // A take-over that failed stands by again, for the server stood by for before.
    if (outcome == StartOutcome::Failed) ReportServiceEvent(MSG_START_FAILED, {failure + "; standing by again"});
    StopNetworkService();
    SetStandingBy(other);
    OpenStatusOnce();
    AnnounceStandby(other);
    if (!StandByUntilFree(&other, WaitForStop, AnnounceStandby)) {
      ReportNotServedRemainder();  // of a take-over that served for a moment
      ReportServiceEvent(MSG_STOPPED, {StopText()});
      StopWebPage();
      StopStatusWriter();
      return ServerEnd::Stopped;
    }
    ReportServiceEvent(MSG_TAKING_OVER, {other});
    SetStandingBy("");
    MarkStatusChanged();
    std::string answered;
    outcome = StartServing(&failure, &answered);
    if (outcome == StartOutcome::AnotherServer) other = answered;
  }

  WaitForStop(INFINITE);
  ReportNotServedRemainder();
  ReportServiceEvent(MSG_STOPPED, {StopText()});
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
