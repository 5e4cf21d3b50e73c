// What --install asks of the service manager beyond CreateServiceW: one
// ChangeServiceConfig2W call per setting. The calls go through a pointer so
// that tests can record them: Wine accepts most of them without acting on them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

const wchar_t ServiceName[] = L"trvlicman";
const wchar_t ServiceDisplayName[] = L"Torvane License Manager";
const wchar_t ServiceDescription[] = L"Serves the workstations of the local network on UDP and TCP port 55555.";
const wchar_t ServiceAccount[] = L"NT SERVICE\\trvlicman";  // the service's virtual account
const DWORD PreshutdownTimeoutMs = 10000;
const DWORD FailureResetSeconds = 24 * 60 * 60;
const DWORD RestartDelaysMs[] = {5000, 5000, 60000};

typedef BOOL(WINAPI* ChangeConfig2)(SC_HANDLE service, DWORD infoLevel, LPVOID info);
void SetChangeConfig2(ChangeConfig2 change);  // null: the system's

struct SettingOutcome {
  std::string warnings;  // one line each: settings this system does not know
  std::string errors;    // one line each: settings it refused
};

// Description, SID type, required privileges, failure actions, failure
// actions for non-crash failures, pre-shutdown time-out.
SettingOutcome ApplyServiceSettings(SC_HANDLE service);

// The system's text for an error code, without its line end.
std::string SystemErrorText(DWORD error);
