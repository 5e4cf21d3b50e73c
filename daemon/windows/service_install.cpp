/*
 * Installs and removes the Windows service, and sets the owner and ACL of the status folder.
 * InstallService creates the service, applies its settings, registers the event source under the
 * Application event log key and takes over the status folder. If a step after creation fails, it
 * deletes the service and the event key again. UninstallService stops and deletes the service,
 * then its event key and status files; RemoveServiceData separately clears the web settings and
 * the usage history. Every owner or ACL change goes through the replaceable SetFolderSecurity
 * pointer.
 */
#include "daemon/windows/service_install.h"

#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <cstdio>

#include "daemon/windows/event_report.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/service_folder.h"
#include "daemon/windows/status_file.h"
#include "daemon/windows/web_settings.h"

namespace {
// Starts as the system's SetSecurityInfo; SetSecuritySetter swaps it, and null puts the system's
// one back.
SetSecurity SetFolderSecurity = SetSecurityInfo;
// Ends in a backslash because the event source's name is appended directly to form its subkey,
// both when it is created and when it is deleted.
const wchar_t EventLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Prints what failed with the system's text for error and turns the error into an exit code:
// ERROR_ACCESS_DENIED gives ExitNotAdministrator (5), any other error gives 1.
int Fail(const std::string& what, DWORD error) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), SystemErrorText(error).c_str());
  return error == ERROR_ACCESS_DENIED ? ExitNotAdministrator : 1;
}

// Full path of the running exe, of any length. GetModuleFileNameW fills at most the buffer and
// returns its size when the path was cut, so a length below the size means the whole path fit.
// Otherwise the buffer doubles and the call repeats, e.g. 260, then 520 characters.
std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The Event Viewer finds the texts of the source's events in this exe.
DWORD RegisterEventSource(const std::wstring& exe) {
  // Creates the source's key when absent or opens it. The message file is stored with its size in
  // bytes including the terminating null, e.g. a 20-character path gives 42 bytes.
  HKEY key;
  DWORD error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(EventLogKey) + EventSourceName).c_str(), 0, nullptr,
                                0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (error != ERROR_SUCCESS) return error;
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  error = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                         static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t)));
  // TypesSupported is written only after the message file was. The key is closed on every path and
  // the first failing error is returned.
  if (error == ERROR_SUCCESS)
    error = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  RegCloseKey(key);
  return error;
}

// Each note of the take-over is reported even when the take-over then fails;
// TakeOverServiceFolder's error is returned as it is.
DWORD ProtectStatusFolder() {
  std::vector<std::string> notes;
  const DWORD error = TakeOverServiceFolder(StatusFolder(), &notes);
  ReportSetAside(notes);
  return error;
}
// Waits (bounded) until the service has stopped; one that is still starting
// takes no stop control yet.
void StopAndWait(SC_HANDLE service) {
  SERVICE_STATUS status;
  bool stopSent = false;
  // Polls every 100 ms for at most 600 rounds, about 60 seconds, then returns whatever the state
  // is; a failed query also ends the wait. The stop control goes out only after the service
  // reports RUNNING, and if ControlService fails stopSent stays false, so the next round tries
  // again.
  for (int i = 0; i < 600; ++i) {
    if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) return;
    if (!stopSent && status.dwCurrentState == SERVICE_RUNNING) {
      stopSent = ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
    }
    Sleep(100);
  }
}

}  // namespace

// An empty path, as StatusFolder gives when the shell names no ProgramData, leaves nothing to
// remove. RemoveDirectoryW removes only an empty folder, so a folder holding more than the status
// files stays, without a message.
void RemoveStatusFolder(const std::wstring& folder) {
  if (folder.empty()) return;
  // Deleting in it would delete in its target, which is not ours.
  if (IsLink(folder)) {
    std::fprintf(stderr, "Warning: %s is a link, not a folder: left as it is.\n", WideToUtf8(folder).c_str());
    return;
  }
  RemoveStatusFiles(folder);
  RemoveDirectoryW(folder.c_str());
}

namespace {
// A file that another program holds open without delete sharing goes once it
// lets go: a few tries, then it is named as left behind.
const int DeleteTries = 5;
// With DeleteTries at 5, a file costs at most four waits of 200 ms, 800 ms in all, before it
// counts as left.
const DWORD DeleteRetryMs = 200;

// True once the file is gone, including when it was already missing; false after the fifth failed
// try.
bool DeleteWithRetries(const std::wstring& path) {
  for (int attempt = 0;; ++attempt) {
    if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    if (attempt + 1 >= DeleteTries) return false;
    Sleep(DeleteRetryMs);
  }
}
}  // namespace

// Only files directly inside history are deleted; subfolders and the dot entries are skipped, so a
// history holding a subfolder stays and its removal fails quietly. When folder or history is a
// link nothing is searched, and that link is the single path returned.
std::vector<std::wstring> RemoveHistoryFolder(const std::wstring& folder) {
  std::vector<std::wstring> left;
  const std::wstring history = folder + L"\\history";
  if (IsLink(folder) || IsLink(history)) {
    left.push_back(IsLink(folder) ? folder : history);
    return left;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((history + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring path = history + L"\\" + found.cFileName;
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !DeleteWithRetries(path)) left.push_back(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(history.c_str());
  return left;
}

// The web settings go first and their code is kept; then the history, then the folder if it is
// empty now. The folder's note is forgotten only once the folder no longer exists. When any path
// stayed, ExitDataLeft replaces the settings' code.
int RemoveServiceData() {
  int code = RemoveWebSettings();
  const std::wstring folder = StatusFolder();
  if (folder.empty()) return code;
  const std::vector<std::wstring> left = RemoveHistoryFolder(folder);
  RemoveDirectoryW(folder.c_str());
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) ForgetServiceFolder();
  if (left.empty()) return code;
  std::fprintf(stderr, "Left behind (in use by another program, or a link):\n");
  for (const std::wstring& path : left) std::fprintf(stderr, "  %s\n", WideToUtf8(path).c_str());
  return ExitDataLeft;
}

// Upper-cases the name in place, SHA-1 hashes its UTF-16 code units, then reads the 20-byte digest
// as five little-endian 32-bit numbers appended after S-1-5-80. For example, digest bytes 01 02 03
// 04 give the part 0x04030201, written 67305985. Returns an empty string when any BCrypt step
// fails; the handles are freed whichever step stopped.
std::wstring ServiceSidText(const std::wstring& serviceName) {
  std::wstring upper = serviceName;
  CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
  unsigned char digest[20];
  // The name's UTF-16LE bytes; Windows hashes them the same way on every architecture.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool hashed = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) == 0 &&
                BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
                BCryptHashData(hash, reinterpret_cast<PUCHAR>(&upper[0]),
                               static_cast<ULONG>(upper.size() * sizeof(wchar_t)), 0) == 0 &&
                BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!hashed) return std::wstring();
  std::wstring sid = L"S-1-5-80";
  for (int i = 0; i < 5; ++i) {
    // The top byte is widened to unsigned long before its shift by 24, so the part is built as an
    // unsigned value.
    const unsigned long part = digest[4 * i] | (digest[4 * i + 1] << 8) | (digest[4 * i + 2] << 16) |
                               (static_cast<unsigned long>(digest[4 * i + 3]) << 24);
    sid += L"-" + std::to_wstring(part);
  }
  return sid;
}

// OICI makes each entry inherit to the files and subfolders created inside; the P after D: keeps
// the parent's entries out.
std::wstring StatusFolderSddl(const std::wstring& serviceSid) {
  return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + serviceSid + L")(A;OICI;FRFX;;;BU)";
}

void SetSecuritySetter(SetSecurity set) { SetFolderSecurity = set ? set : SetSecurityInfo; }

// Once the token is open, each privilege is enabled on its own, so a missing one does not keep the
// other off; every failure is ignored.
void EnableOwnershipPrivileges() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  for (const wchar_t* name : {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME}) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  CloseHandle(token);
}

// Each note goes to standard output and, as a warning event, to the event log, in the given order.
void ReportSetAside(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    std::printf("%s\n", note.c_str());
    ReportServiceEvent(MSG_PAGE_WARNING, {note});
  }
}

// Only the sddl's DACL is used; any owner it names is ignored, and the group and SACL stay
// untouched. The protected flag stops the parent's entries from being inherited. Returns the parse
// error, the SID error or the setter's result, and frees the descriptor on each path after
// parsing.
DWORD SetOwnerAndAcl(HANDLE handle, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return GetLastError();
  // Whoever made it first keeps no right over it: its owner becomes
  // Administrators and its ACL is replaced, inheriting nothing.
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  DWORD error = ERROR_SUCCESS;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
    error = GetLastError();
  } else {
    error = SetFolderSecurity(handle, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                  PROTECTED_DACL_SECURITY_INFORMATION,
                              administrators, nullptr, dacl, nullptr);
  }
  LocalFree(descriptor);
  return error;
}

// Reads only the owner and DACL, not the group or SACL, so RestoreSecurity later puts back just
// those two. Empty when either the read or the text conversion fails; both system buffers are
// freed with LocalFree.
std::wstring SecurityOf(HANDLE handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return std::wstring();
  wchar_t* text = nullptr;
  std::wstring sddl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    sddl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

// Sets the DACL back with the same protection it had, and the owner only when the text names one.
// For example, a text from SecurityOf whose D: part carries P is set back as protected.
DWORD RestoreSecurity(HANDLE handle, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return GetLastError();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                              ? PROTECTED_DACL_SECURITY_INFORMATION
                                                              : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (owner) what |= OWNER_SECURITY_INFORMATION;
  EnableOwnershipPrivileges();  // giving a file back to a user needs the restore privilege
  const DWORD error = SetFolderSecurity(handle, SE_FILE_OBJECT, what, owner, nullptr, present ? dacl : nullptr, nullptr);
  LocalFree(descriptor);
  return error;
}

DWORD ProtectFolder(const std::wstring& folder, const std::wstring& sddl) {
  // Opened as itself, not as its target: checked and changed through this handle.
  HANDLE handle = CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all, and OPEN_REPARSE_POINT
  // opens a link as itself. A link gives ERROR_REPARSE_TAG_INVALID and a plain file
  // ERROR_DIRECTORY; in either case the security stays untouched.
  BY_HANDLE_FILE_INFORMATION info;
  DWORD error = ERROR_SUCCESS;
  if (!GetFileInformationByHandle(handle, &info)) {
    error = GetLastError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = ERROR_REPARSE_TAG_INVALID;
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = ERROR_DIRECTORY;
  }
  if (error == ERROR_SUCCESS) error = SetOwnerAndAcl(handle, sddl);
  CloseHandle(handle);
  return error;
}

// Steps run in order: the manager, the service, its settings, the event source, then the status
// folder. Settings errors set code 1, but the event source is still registered; the folder step
// runs only while code is 0. Any failure deletes the service and the event key, so a later
// --install does not meet ERROR_SERVICE_EXISTS.
int InstallService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (!manager) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      std::fprintf(stderr, "Installing the service needs administrator rights: run this from an elevated prompt.\n");
      return ExitNotAdministrator;
    }
    return Fail("Cannot open the service manager", error);
  }
  const std::wstring exe = OwnPath();
  // Quoted so that a path with spaces is not split into program and arguments.
  const std::wstring command = L"\"" + exe + L"\"";
  SC_HANDLE service = CreateServiceW(manager, ServiceName, ServiceDisplayName, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     command.c_str(), nullptr, nullptr, nullptr, ServiceAccount, nullptr);
  if (!service) {
    const DWORD error = GetLastError();
    CloseServiceHandle(manager);
    if (error == ERROR_SERVICE_EXISTS) {
      std::fprintf(stderr, "The service trvlicman exists already: run --uninstall first.\n");
      return 1;
    }
    return Fail("Cannot create the service trvlicman", error);
  }
  const SettingOutcome settings = ApplyServiceSettings(service);
  int code = 0;
  // Warnings leave the code at 0; only refusals fail the install.
  if (!settings.warnings.empty()) std::fprintf(stderr, "Warning: not set on this system:\n%s", settings.warnings.c_str());
  if (!settings.errors.empty()) {
    std::fprintf(stderr, "Error: the service manager refused:\n%s", settings.errors.c_str());
    code = 1;
  }
  DWORD error = RegisterEventSource(exe);
  if (error != ERROR_SUCCESS) code = Fail("Cannot register the event source", error);
  if (code == 0) {
    error = ProtectStatusFolder();
    if (error == ERROR_REPARSE_TAG_INVALID) {
      std::fprintf(stderr, "Cannot set up the status folder: %s is a link (a junction or symbolic link), not a "
                   "folder; remove it and install again.\n", WideToUtf8(StatusFolder()).c_str());
      code = 1;
    } else if (error != ERROR_SUCCESS) {
      code = Fail("Cannot set up the status folder", error);
    } else {
      // What someone else may have put there before is not the server's.
      RemoveStatusFiles(StatusFolder());
      // RemoveStatusFiles does not touch the running file, so it is deleted on its own.
      DeleteFileW((StatusFolder() + L"\\" + RunningFileName).c_str());
    }
  }
  if (code != 0) {
    // Nothing half-installed stays behind.
    DeleteService(service);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(EventLogKey) + EventSourceName).c_str());
  } else {
    std::printf("Installed the service trvlicman (start: automatic).\n");
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return code;
}

// Needs only connect rights on the manager, and opens the service for stop, query and delete. The
// event key and status folder are removed only after the delete succeeded, and a missing event key
// is no failure. The usage history and web settings stay for --remove-data.
int UninstallService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return Fail("Cannot open the service manager", GetLastError());
  SC_HANDLE service = OpenServiceW(manager, ServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (!service) {
    const DWORD error = GetLastError();
    CloseServiceHandle(manager);
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
      std::fprintf(stderr, "The service trvlicman is not installed.\n");
      return 1;
    }
    if (error == ERROR_ACCESS_DENIED) {
      std::fprintf(stderr, "Removing the service needs administrator rights: run this from an elevated prompt.\n");
      return ExitNotAdministrator;
    }
    return Fail("Cannot open the service trvlicman", error);
  }
  StopAndWait(service);
  int code = 0;
  if (!DeleteService(service)) code = Fail("Cannot remove the service trvlicman", GetLastError());
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (code != 0) return code;
  const LSTATUS error = RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(EventLogKey) + EventSourceName).c_str());
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) code = Fail("Cannot remove the event source", error);
  // Runs even when the event key could not be removed; the exit code still reports that failure.
  RemoveStatusFolder(StatusFolder());
  if (code == 0) std::printf("Removed the service trvlicman.\n");
  return code;
}
