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
#include "daemon/windows/status_read.h"

namespace {
std::wstring StatusFolderPath;  // the server's, once opened
HANDLE RunningFile = INVALID_HANDLE_VALUE;
StatusWrite Write = ReplaceStatusFile;

// Only the writer thread publishes.
bool ReplaceFailing = false;       // reported once until a replace works again
bool FreshNamesMayBeLeft = true;   // a run before may have left some
unsigned long long FreshSerial = 0;

std::wstring FilePath(const std::wstring& folder) { return folder + L"\\" + StatusFileName; }

// "status.N" with N all digits: a fresh name of the status file.
bool IsFreshName(const wchar_t* name) {
  const size_t base = wcslen(StatusFileName);
  if (wcsncmp(name, StatusFileName, base) != 0 || name[base] != L'.' || !name[base + 1]) return false;
  for (const wchar_t* c = name + base + 1; *c; ++c)
    if (*c < L'0' || *c > L'9') return false;
  return true;
}

// Removes every fresh name but keep (a bare name, or empty); false when one stays.
bool RemoveFreshNames(const std::wstring& folder, const std::wstring& keep) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((FilePath(folder) + L".*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool all = true;
  do {
    if (IsFreshName(found.cFileName) && keep != found.cFileName &&
        !DeleteFileW((folder + L"\\" + found.cFileName).c_str()))
      all = false;  // held by a reader: the next write tries again
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return all;
}

// The replace failed: the text goes to a fresh name that no reader can hold yet.
bool PublishUnderFreshName(const std::wstring& folder, const std::wstring& fresh, DWORD replaceError) {
  if (!ReplaceFailing) {
    ReplaceFailing = true;
    ReportServiceEvent(MSG_FAILURE, {"the status file cannot be replaced (" + SystemErrorText(replaceError) +
                                     "): a program holds it open; the status goes to fresh files beside it"});
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::wstring name = std::wstring(StatusFileName) + L"." + std::to_wstring(++FreshSerial);
    if (MoveFileExW(fresh.c_str(), (folder + L"\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      RemoveFreshNames(folder, name);
      FreshNamesMayBeLeft = true;
      return true;
    }
  }
  DeleteFileW(fresh.c_str());
  return false;
}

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
  if (!whole) {
    DeleteFileW(fresh.c_str());
    return false;
  }
  if (!MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
      return PublishUnderFreshName(folder, fresh, error);
    DeleteFileW(fresh.c_str());
    return false;
  }
  ReplaceFailing = false;
  if (FreshNamesMayBeLeft) FreshNamesMayBeLeft = !RemoveFreshNames(folder, std::wstring());
  return true;
}

std::wstring NewestStatusFile(const std::wstring& folder) {
  std::wstring newest = FilePath(folder);
  FILETIME newestTime = {0, 0};
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((FilePath(folder) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return newest;
  do {
    if (wcscmp(found.cFileName, StatusFileName) != 0 && !IsFreshName(found.cFileName)) continue;
    if (CompareFileTime(&found.ftLastWriteTime, &newestTime) > 0) {
      newestTime = found.ftLastWriteTime;
      newest = folder + L"\\" + found.cFileName;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return newest;
}

void RemoveStatusFiles(const std::wstring& folder) {
  DeleteFileW(FilePath(folder).c_str());
  DeleteFileW((FilePath(folder) + L".new").c_str());
  RemoveFreshNames(folder, std::wstring());
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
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
  // Its target could be anyone's folder.
  if (IsLink(folder)) {
    *problem = WideToUtf8(folder) + " is a link, not a folder: remove it and run --install again";
    return false;
  }
  // Unshared, so that no one else opens it while it stands for this server;
  // it goes when the process ends, however it ends.
  RunningFile = CreateFileW((folder + L"\\" + RunningFileName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (RunningFile == INVALID_HANDLE_VALUE) {
    *problem = "cannot create " + WideToUtf8(folder + L"\\" + RunningFileName) + ": " + SystemErrorText(GetLastError());
    return false;
  }
  StatusFolderPath = folder;
  return true;
}

void SetStatusWrite(StatusWrite write) { Write = write ? write : ReplaceStatusFile; }

void StartStatusWriter() {
  if (StatusFolderPath.empty()) return;
  WriteNow();  // there as soon as `running` says a server runs
  if (!StartStatusWriterThread(WriteNow))
    ReportServiceEvent(MSG_FAILURE, {"the status file's writer could not start; the status stays as at the start"});
}

void StopStatusWriter() {
  StopStatusWriterThread();
  if (!StatusFolderPath.empty()) RemoveStatusFiles(StatusFolderPath);
  if (RunningFile != INVALID_HANDLE_VALUE) CloseHandle(RunningFile);
  RunningFile = INVALID_HANDLE_VALUE;
  StatusFolderPath.clear();
}

int ReadServerStatus(const std::wstring& folder, std::string* text) {
  text->clear();
  // Open only while the server holds it: a sharing violation. Absent, or
  // openable, it stands for no server.
  HANDLE running = CreateFileW((folder + L"\\" + RunningFileName).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD runningError = GetLastError();
  if (running != INVALID_HANDLE_VALUE) CloseHandle(running);
  if (running != INVALID_HANDLE_VALUE || runningError != ERROR_SHARING_VIOLATION || IsLink(folder)) {
    *text = "No server is running (none keeps its status in " + WideToUtf8(folder) + ").\n";
    return 3;
  }
  // The newest may go between finding and opening it, when the writer
  // publishes again: then look once more.
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (int attempt = 0; attempt < 5 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateFileW(NewestStatusFile(folder).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) error = GetLastError();
  }
  if (file == INVALID_HANDLE_VALUE) {
    *text = "A server is running (" + WideToUtf8(folder) + "), but its status cannot be read: " +
            SystemErrorText(error) + ".\n";
    return 4;
  }
  std::string raw;
  char buffer[8192];
  DWORD got = 0;
  // Bounded: the server never writes more (status_text.h).
  bool tooLarge = false;
  while (!tooLarge && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    raw.append(buffer, got);
    tooLarge = static_cast<long long>(raw.size()) > MaxStatusTextBytes;
  }
  CloseHandle(file);
  return StatusFromFileText(raw, WideToUtf8(folder), text);
}

int PrintServerStatus(const std::wstring& folder) {
  std::string text;
  const int code = ReadServerStatus(folder, &text);
  if (code != 0) {
    std::fputs(text.c_str(), stderr);
    return code;
  }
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
