#include "daemon/windows/server_run.h"

#include <cstring>
#include <mutex>
#include <string>

#include "daemon/common/session_texts.h"
#include "daemon/common/terminal_text.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/standby_plug.h"
#include "daemon/windows/status_file.h"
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

// Until the start is over, the socket layer's messages wait here to join the
// failure's event; afterwards each is an event of its own.
std::mutex StartMutex;
bool Starting = true;
std::string StartErrors;

void ErrorBoxEvent(const char* text, const char* caption) {
  const std::string line = std::string(caption) + " " + text;
  {
    std::lock_guard<std::mutex> hold(StartMutex);
    if (Starting) {
      StartErrors += (StartErrors.empty() ? "" : "; ") + line;
      return;
    }
  }
  ReportServiceEvent(MSG_FAILURE, {line});
}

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

void Refused(const SessionRecord& record) { ReportServiceEvent(MSG_REFUSED, {ShownAddress(record)}); }

const SessionEvents ServiceSessionEvents = {Joined, Ended, Refused};

bool WaitForStop(unsigned long milliseconds) { return WaitForSingleObject(StopEvent, milliseconds) == WAIT_OBJECT_0; }
}  // namespace

void RequestStop(const char* why) {
  {
    std::lock_guard<std::mutex> hold(StopMutex);
    if (WaitForSingleObject(StopEvent, 0) == WAIT_OBJECT_0) return;
    StopReason = why;
  }
  SetEvent(StopEvent);
}

namespace {
ServerEnd Serve(void (*serving)()) {
  SetErrorBoxHandler(ErrorBoxEvent);
  PlugInSessionEvents(ServiceSessionEvents);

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
  if (started.runProbe) {
    ServerProbe();
    if (AnotherServerRunning) {
      ReportServiceEvent(MSG_ANOTHER_SERVER);
      if (!StandByUntilFree(WaitForStop)) return ServerEnd::AnotherServer;
    }
  }
  if (!listening) {
    ReportServiceEvent(MSG_START_FAILED,
                       {WithoutLineEnds(started.infoText) + (startErrors.empty() ? "" : " " + startErrors)});
    return ServerEnd::PortsUnavailable;
  }
  std::string problem;
  if (OpenStatusFolder(StatusFolder(), &problem)) {
    StartStatusWriter();
  } else {
    ReportServiceEvent(MSG_NO_STATUS_FILE, {problem});
  }
  ReportServiceEvent(MSG_STARTED, {TRV_VERSION});
  const std::string probeErrors = TakeStartErrors(true);
  if (!probeErrors.empty()) ReportServiceEvent(MSG_PROBE_FAILED, {probeErrors});
  serving();

  WaitForStop(INFINITE);
  std::string why;
  {
    std::lock_guard<std::mutex> hold(StopMutex);
    why = StopReason;
  }
  ReportServiceEvent(MSG_STOPPED, {why});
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
