#include "daemon/windows/status_file.h"

#include <windows.h>

#include <shlobj.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "daemon/common/status_text.h"
#include "daemon/common/status_writer.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/service_config.h"

namespace {
std::wstring StatusFolderPath;  // the server's, once opened
HANDLE RunningMutex = nullptr;
StatusWrite Write = ReplaceStatusFile;

std::wstring FilePath(const std::wstring& folder) { return folder + L"\\" + StatusFileName; }

// A write that fails waits for the next change.
bool WriteNow() {
  std::string text;
  try {
    text = StatusText();
  } catch (...) {
    return true;  // no memory for it now; the next change tries again
  }
  Write(StatusFolderPath, text);
  return true;
}


}  // namespace

std::wstring StatusFolder() {
  // Asked of the shell, not of %ProgramData%: a service's environment may
  // name another folder than a console's.
  wchar_t programData[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, programData) != S_OK)
    return std::wstring();
  return std::wstring(programData) + L"\\" + StatusFolderName;
}

bool ReplaceStatusFile(const std::wstring& folder, const std::string& text) {
  const std::wstring path = FilePath(folder);
  const std::wstring fresh = path + L".new";
  HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                     written == text.size();
  CloseHandle(file);
  if (!whole || !MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(fresh.c_str());
    return false;
  }
  return true;
}

bool OpenStatusFolder(const std::wstring& folder, std::string* problem) {
  if (folder.empty()) {
    *problem = "the ProgramData folder is unknown";
    return false;
  }
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *problem = "cannot create " + WideToUtf8(folder) + ": " + SystemErrorText(GetLastError());
    return false;
  }
  // Only the service and Administrators can write the folder, and only one
  // server holds the port: a mutex that exists already was made by someone
  // else, and must not keep the status from being written.
  RunningMutex = CreateMutexW(nullptr, FALSE, ServerRunningMutexName);
  StatusFolderPath = folder;
  return true;
}

void SetStatusWrite(StatusWrite write) { Write = write ? write : ReplaceStatusFile; }

void StartStatusWriter() {
  if (StatusFolderPath.empty()) return;
  WriteNow();  // there as soon as the mutex says a server runs
  if (!StartStatusWriterThread(WriteNow))
    ReportServiceEvent(MSG_FAILURE, {"the status file's writer could not start; the status stays as at the start"});
}

void StopStatusWriter() {
  StopStatusWriterThread();
  if (!StatusFolderPath.empty()) DeleteFileW(FilePath(StatusFolderPath).c_str());
  if (RunningMutex) CloseHandle(RunningMutex);
  RunningMutex = nullptr;
}

int PrintServerStatus(const std::wstring& folder) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, ServerRunningMutexName);
  // Denied still says that it exists: the service's mutex is its own.
  const bool running = mutex || GetLastError() == ERROR_ACCESS_DENIED;
  if (mutex) CloseHandle(mutex);
  if (!running) {
    std::fprintf(stderr, "No server is running (none keeps its status in %s).\n", WideToUtf8(folder).c_str());
    return 3;
  }
  HANDLE file = CreateFileW(FilePath(folder).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "A server is running (%s), but its status cannot be read: %s.\n",
                 WideToUtf8(folder).c_str(), SystemErrorText(GetLastError()).c_str());
    return 4;
  }
  std::string text;
  char buffer[8192];
  DWORD got = 0;
  // Bounded: the file holds one table, never more than a few megabytes.
  while (text.size() < (64u << 20) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
  }
  CloseHandle(file);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = Utf8ToWide(text);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

std::string HistoryFolder() {
  const std::wstring folder = StatusFolder();
  if (folder.empty()) return std::string();
  const std::wstring history = folder + L"\\history";
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, history.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (size <= 1 || lossy) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, history.c_str(), -1, &narrow[0], size, nullptr, &lossy);
  narrow.resize(static_cast<size_t>(size - 1));
  return narrow;
}
