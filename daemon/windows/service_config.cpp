#include "daemon/windows/service_config.h"

#include "daemon/windows/event_report.h"

namespace {
ChangeConfig2 Change = ChangeServiceConfig2W;

void Apply(SC_HANDLE service, DWORD level, void* info, const char* what, SettingOutcome* outcome) {
  if (Change(service, level, info)) return;
  const DWORD error = GetLastError();
  // An older system that does not know the setting: the service runs without it.
  std::string& lines = error == ERROR_INVALID_LEVEL ? outcome->warnings : outcome->errors;
  lines += std::string(what) + ": " + SystemErrorText(error) + "\n";
}
}  // namespace

void SetChangeConfig2(ChangeConfig2 change) { Change = change ? change : ChangeServiceConfig2W; }

std::string SystemErrorText(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = text ? text : L"";
  if (text) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  return wide.empty() ? "error " + std::to_string(error) : WideToUtf8(wide) + " (" + std::to_string(error) + ")";
}

SettingOutcome ApplyServiceSettings(SC_HANDLE service) {
  SettingOutcome outcome;
  SERVICE_DESCRIPTIONW description = {const_cast<wchar_t*>(ServiceDescription)};
  Apply(service, SERVICE_CONFIG_DESCRIPTION, &description, "description", &outcome);

  // Unrestricted: the service's own SID is in its token, so the status
  // folder's ACL can name it.
  SERVICE_SID_INFO sid = {SERVICE_SID_TYPE_UNRESTRICTED};
  Apply(service, SERVICE_CONFIG_SERVICE_SID_INFO, &sid, "service SID type", &outcome);

  wchar_t privileges[] = L"SeChangeNotifyPrivilege\0";  // the list ends with a second NUL
  SERVICE_REQUIRED_PRIVILEGES_INFOW required = {privileges};
  Apply(service, SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, &required, "required privileges", &outcome);

  SC_ACTION actions[3];
  for (int i = 0; i < 3; ++i) actions[i] = {SC_ACTION_RESTART, RestartDelaysMs[i]};
  SERVICE_FAILURE_ACTIONSW failure = {FailureResetSeconds, nullptr, nullptr, 3, actions};
  Apply(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure, "recovery actions", &outcome);

  // Also when it stops with an error of its own, e.g. the ports were taken.
  SERVICE_FAILURE_ACTIONS_FLAG nonCrash = {TRUE};
  Apply(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &nonCrash, "recovery after non-crash failures", &outcome);

  SERVICE_PRESHUTDOWN_INFO preshutdown = {PreshutdownTimeoutMs};
  Apply(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown, "pre-shutdown time-out", &outcome);
  return outcome;
}
