// The service manager's side: ServiceMain, the control handler and the
// states it reports.
#pragma once

#include <windows.h>

// What the service reports for a stop: 0, or ERROR_SERVICE_SPECIFIC_ERROR with its own code.
struct ServiceExit {
  DWORD win32ExitCode;
  DWORD serviceSpecificExitCode;
};
ServiceExit ServiceExitFor(int serverEnd);

// The control's stop text, or null for a control that does not stop the service.
const char* StopTextForControl(DWORD control);

const DWORD StopWaitHintMs = 10000;
const DWORD StartWaitHintMs = 30000;

// Connects to the service manager and runs the service; false (and
// GetLastError) when this process was not started as a service.
bool RunAsService();
