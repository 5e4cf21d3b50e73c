/*
 * Connects the process to the service manager and reports the service's state through one shared
 * SERVICE_STATUS. RunAsService sends events to the Event Log and starts the dispatcher. The
 * dispatcher calls ServiceMain, which registers Handler and reports START_PENDING. It then runs
 * the server with Serving as its callback, so RUNNING is reported once the start is over, and
 * reports STOPPED with the exit that ServiceExitFor maps from the server's end. Handler turns the
 * stop and both shutdown controls into STOP_PENDING and a stop request, under the same mutex as
 * ServiceMain's reports.
 */
#include "daemon/windows/service_control.h"

#include <mutex>

#include "daemon/windows/event_report.h"
#include "daemon/windows/server_run.h"
#include "daemon/windows/service_config.h"

namespace {
SERVICE_STATUS_HANDLE StatusHandle = nullptr;
SERVICE_STATUS Status;
DWORD CheckPoint = 0;

// The handler's thread and the service's own report; one at a time.
std::mutex ReportMutex;

void Report(DWORD state, DWORD waitHint, ServiceExit exit = {NO_ERROR, 0}) {
  std::lock_guard<std::mutex> hold(ReportMutex);
  if (Status.dwCurrentState == SERVICE_STOPPED) return;  // a late control changes nothing
  Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  Status.dwCurrentState = state;
  Status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN : 0;
  Status.dwWin32ExitCode = exit.win32ExitCode;
  Status.dwServiceSpecificExitCode = exit.serviceSpecificExitCode;
  Status.dwWaitHint = waitHint;
  // Each pending report raises the checkpoint by one, so START_PENDING and then STOP_PENDING
  // report 1 and 2; RUNNING and STOPPED are not pending and report 0.
  Status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++CheckPoint;
  SetServiceStatus(StatusHandle, &Status);
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
  const char* why = StopTextForControl(control);
  if (why) {
    Report(SERVICE_STOP_PENDING, StopWaitHintMs);
    RequestStop(why);
    return NO_ERROR;
  }
  // Interrogate needs no work: the manager keeps the last status that was set.
  if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void Serving() { Report(SERVICE_RUNNING, 0); }

void WINAPI ServiceMain(DWORD, wchar_t**) {
  StatusHandle = RegisterServiceCtrlHandlerExW(ServiceName, Handler, nullptr);
  if (!StatusHandle) return;
  Report(SERVICE_START_PENDING, StartWaitHintMs);
  const ServerEnd end = RunServer(Serving);
  Report(SERVICE_STOPPED, 0, ServiceExitFor(static_cast<int>(end)));
}
}  // namespace

ServiceExit ServiceExitFor(int serverEnd) {
  switch (static_cast<ServerEnd>(serverEnd)) {
    case ServerEnd::Stopped:
      return {NO_ERROR, 0};
    case ServerEnd::PortsUnavailable:
      return {ERROR_SERVICE_SPECIFIC_ERROR, ServiceCodePortsUnavailable};
  }
  // A value outside ServerEnd falls through the switch and reports a service-specific error with
  // code 0.
  return {ERROR_SERVICE_SPECIFIC_ERROR, 0};
}

const char* StopTextForControl(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return "stop request";
    case SERVICE_CONTROL_SHUTDOWN:
      return "system shutdown";
    case SERVICE_CONTROL_PRESHUTDOWN:
      return "system shutdown (pre-shutdown)";
  }
  return nullptr;
}

bool RunAsService() {
  SetEventSink(EventLogSink);
  wchar_t name[] = L"trvlicman";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) != FALSE;
}
