/*
 * Creates the service's ProgramData folder with a protected ACL, or takes over a folder already
 * there and everything in it. An existing folder counts as ours when WasOurs accepts its owner and
 * ACL, or when its volume serial and file index match the registry note for this path. The folder
 * is protected first. Only a folder that is not ours is then walked: TakeOverTree lists each
 * level, and TakeOverChild opens each entry without following links, removes links and top-level
 * .new files, sets owner and ACL, sets aside the top-level settings file, and recurses into
 * directories. Each success ends by noting the folder's id.
 */
#include "daemon/windows/service_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "daemon/windows/event_report.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/service_install.h"
#include "daemon/windows/status_file.h"
#include "daemon/windows/web_page.h"

namespace {
GetSecurity GetFolderSecurity = GetSecurityInfo;
// A planted tree is no reason to recurse without end.
const int MaxDepth = 8;

// Ours only when SYSTEM or Administrators own it and it inherits nothing:
// a user cannot give a folder either owner, and one that an administrator
// made with ProgramData's inherited ACL let users add to it meanwhile.
bool WasOurs(HANDLE folder) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The DACL is asked for too, so that the descriptor carries the control bits that
  // SE_DACL_PROTECTED is read from.
  if (GetFolderSecurity(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool ours = owner && (IsWellKnownSid(owner, WinLocalSystemSid) ||
                              IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) &&
                    GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
  // The owner pointer lies inside the descriptor, so it is not used after this free.
  LocalFree(descriptor);
  return ours;
}

HANDLE OpenNoFollow(const std::wstring& path, DWORD access) {
  // Backup semantics let a directory be opened, and the reparse flag opens a link itself rather
  // than its target.
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The folder a take-over left, by its volume and file index with its path:
// one made again under the same name is another folder.
const wchar_t NoteKey[] = L"SOFTWARE\\TRVLICMAN\\Service";
const wchar_t NoteValue[] = L"Folder";

std::wstring FolderId(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return L"?";
  // The id is the volume serial, then the high and low file index, joined by colons, e.g.
  // "1234:0:5678".
  return std::to_wstring(info.dwVolumeSerialNumber) + L":" + std::to_wstring(info.nFileIndexHigh) + L":" +
         std::to_wstring(info.nFileIndexLow);
}

std::wstring NotedFolderId(const std::wstring& folder) {
  wchar_t text[1024];
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, NoteKey, NoteValue, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return L"none";
  const std::wstring noted = text;
  const size_t at = noted.find(L'|');
  // The note is "id|path" and counts only for this exact path; otherwise "none", which FolderId
  // never returns, so no id matches.
  if (at == std::wstring::npos || noted.substr(at + 1) != folder) return L"none";
  return noted.substr(0, at);
}

void NoteFolder(const std::wstring& folder) {
  HANDLE handle = OpenNoFollow(folder, READ_CONTROL);
  if (handle == INVALID_HANDLE_VALUE) return;
  const std::wstring noted = FolderId(handle) + L"|" + folder;
  CloseHandle(handle);
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, NoteKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, NoteValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(noted.c_str()),
                 static_cast<DWORD>((noted.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

bool DeleteByHandle(HANDLE handle) {
  // The entry goes once the handle closes; for a handle opened on a link, the link goes and not
  // its target.
  FILE_DISPOSITION_INFO info = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != FALSE;
}

bool RenameByHandle(HANDLE handle, const std::wstring& path) {
  // FileNameLength is in bytes with no terminating NUL; the zeroed bytes appended to the struct
  // hold the name.
  const DWORD bytes = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::string buffer(sizeof(FILE_RENAME_INFO) + bytes, '\0');
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(&buffer[0]);
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = bytes;
  std::memcpy(info->FileName, path.c_str(), bytes);
  return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Users may read the status files and the history, as the README says;
// nothing else.
bool UsersMayRead(const std::wstring& name, int depth, bool inHistory) {
  // Inside history only depth 1, the entries directly in it, is readable; deeper entries get the
  // private ACL.
  if (inHistory) return depth == 1;
  // Outside history the name alone decides: "history", the running file, the status file, and any
  // name made of the status file's name, a dot and a suffix.
  return name == L"history" || name == RunningFileName || name == StatusFileName ||
         name.compare(0, wcslen(StatusFileName) + 1, std::wstring(StatusFileName) + L".") == 0;
}

DWORD TakeOverTree(const std::wstring& folder, int depth, bool inHistory, const std::wstring& sid,
                   std::vector<std::string>* notes);

DWORD TakeOverChild(const std::wstring& folder, const std::wstring& name, int depth, bool inHistory,
                    const std::wstring& sid, std::vector<std::string>* notes) {
  const std::wstring path = folder + L"\\" + name;
  HANDLE handle = OpenNoFollow(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  DWORD error = ERROR_SUCCESS;
  if (!GetFileInformationByHandle(handle, &info)) {
    error = GetLastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
             (depth == 0 && EndsWith(name, L".new") && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
    // A link goes as a link, its target untouched; a half-written file
    // is nobody's to finish.
    if (!DeleteByHandle(handle)) error = GetLastError();
    else notes->push_back("Removed " + WideToUtf8(path) + ", which the setup did not make.");
  } else {
    // Only the top-level "history" folder and everything below it count as history; every other
    // directory is walked with inHistory false.
    const bool children = inHistory || (depth == 0 && name == L"history");
    error = SetOwnerAndAcl(handle, UsersMayRead(name, depth, inHistory) ? StatusFolderSddl(sid) : PrivateFileSddl(sid));
    // The settings file is renamed only after its owner and private ACL are set, so the set-aside
    // copy keeps them.
    if (error == ERROR_SUCCESS && depth == 0 && name == SettingsFileName) {
      const std::wstring aside = folder + L"\\" + FoundSettingsFileName;
      if (!RenameByHandle(handle, aside)) error = GetLastError();
      else notes->push_back("Set aside " + WideToUtf8(path) + " as " + WideToUtf8(aside) +
                            ": it was there before the setup made the folder its own; the setup's settings apply.");
    }
    // Listed once this handle is closed (its delete access would keep the
    // listing out); the folder is Administrators' by then, so it stays the
    // one that was checked.
    if (error == ERROR_SUCCESS && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      CloseHandle(handle);
      return TakeOverTree(path, depth + 1, children, sid, notes);
    }
  }
  CloseHandle(handle);
  return error;
}

DWORD TakeOverTree(const std::wstring& folder, int depth, bool inHistory, const std::wstring& sid,
                   std::vector<std::string>* notes) {
  // The folder's own children are depth 0, so a tree deeper than nine levels fails the whole
  // take-over.
  if (depth > MaxDepth) return ERROR_CANT_RESOLVE_FILENAME;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : GetLastError();
  DWORD error = ERROR_SUCCESS;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    error = TakeOverChild(folder, name, depth, inHistory, sid, notes);
  } while (error == ERROR_SUCCESS && FindNextFileW(search, &found));
  FindClose(search);
  return error;
}
}  // namespace

std::wstring PrivateFileSddl(const std::wstring& serviceSid) {
  // A protected DACL granting full, inherited access to SYSTEM, Administrators and the service's
  // SID only.
  return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + serviceSid + L")";
}

void SetSecurityGetter(GetSecurity get) { GetFolderSecurity = get ? get : GetSecurityInfo; }

DWORD TakeOverServiceFolder(const std::wstring& folder, std::vector<std::string>* notes) {
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  const std::wstring sid = ServiceSidText(ServiceName);
  if (sid.empty()) return ERROR_INVALID_SID;
  EnableOwnershipPrivileges();
  // Made here: ours from its first moment, with no inherited ACL to race.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Administrators are named as owner here, so a folder made by this call needs no take-over.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW((L"O:BA" + StatusFolderSddl(sid)).c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return GetLastError();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const bool made = CreateDirectoryW(folder.c_str(), &attributes) != FALSE;
  const DWORD madeError = made ? ERROR_SUCCESS : GetLastError();
  LocalFree(descriptor);
  if (!made && madeError != ERROR_ALREADY_EXISTS) return madeError;
  bool ours = made;
  if (!ours) {
    HANDLE handle = OpenNoFollow(folder, READ_CONTROL);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    // Either test suffices: owner and protection, or the id noted for this path by an earlier
    // successful call.
    ours = WasOurs(handle) || FolderId(handle) == NotedFolderId(folder);
    CloseHandle(handle);
  }
  DWORD error = ProtectFolder(folder, StatusFolderSddl(sid));
  // Locked now: nobody else adds to it while its children are taken over.
  if (error == ERROR_SUCCESS && !ours) error = TakeOverTree(folder, 0, false, sid, notes);
  // A folder made here is noted too, so a later call for the same path recognizes it by its id.
  if (error == ERROR_SUCCESS) NoteFolder(folder);
  return error;
}

void ForgetServiceFolder() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, NoteKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, NoteValue);
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, NoteKey);
}

bool IsLocalAbsolutePath(const std::string& path) {
  // "C:\" is the shortest accepted path; "C:x" fails on its third character, and "\\host" fails on
  // its drive letter.
  if (path.size() < 3) return false;
  const char drive = path[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) || path[1] != ':') return false;
  return path[2] == '\\' || path[2] == '/';
}
