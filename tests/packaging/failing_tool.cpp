// Stands in for a system tool that fails, as sc.exe does when the service
// manager refuses a start: appends its arguments as one line to the file
// named by TRV_FAILING_TOOL_LOG (when set) and exits with 1053, the code of
// a service that did not answer the start in time.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TRV_FAILING_TOOL_LOG", path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    FILE* log = _wfopen(path, L"ab");
    if (log) {
      std::fwprintf(log, L"%ls\n", GetCommandLineW());
      std::fclose(log);
    }
  }
  std::printf("[SC] StartService FAILED 1053:\n\nThe service did not respond to the start or control request in a timely fashion.\n");
  return ERROR_SERVICE_REQUEST_TIMEOUT;
}
