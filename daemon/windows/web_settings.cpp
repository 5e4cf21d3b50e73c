#include "daemon/windows/web_settings.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <sstream>

#include "daemon/common/command_line.h"
#include "daemon/web/web_auth.h"
#include "daemon/web/web_tls.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/service_folder.h"
#include "daemon/windows/service_install.h"
#include "daemon/windows/setup_record.h"
#include "daemon/windows/status_file.h"
#include "daemon/windows/web_certificate.h"
#include "daemon/windows/web_page.h"

namespace {
const char NewFileText[] =
    "# Torvane License Manager service settings; the service reads them at its start.\r\n"
    "# web-listen: address:port list, or off. web-token-file: the page's access token.\r\n";

bool IsKeyLine(const std::string& line, const std::string& key) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, key.size(), key) != 0) return false;
  at = line.find_first_not_of(" \t", at + key.size());
  return at != std::string::npos && line[at] == '=';
}

bool HasControl(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// netsh from the system folder by its full path, never through the search
// path; its exit code, or -1 when it did not run.
long RunNetsh(const std::wstring& arguments) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return -1;
  const std::wstring exe = std::wstring(system) + L"\\netsh.exe";
  std::wstring command = L"netsh.exe " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process))
    return -1;
  CloseHandle(process.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.hProcess, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

// The rule names the service's exe and its service, for these TCP ports
// only. It exists exactly while the file's web-listen reaches beyond
// loopback, so the ports of the file before (wasPorts) say whether it is
// there: changed in place then, never a moment without it; a loopback page
// costs no netsh run. A page is for the LAN of a domain or a trusted
// network: the Public profile (a cafe's network) only when asked for.
bool PutFirewallRule(const std::string& wasPorts, const std::string& ports, bool withPublic) {
  const std::wstring name = std::wstring(L"name=\"") + PageFirewallRule + L"\"";
  if (ports.empty()) return wasPorts.empty() || RemovePageFirewallRule() == 0;
  const std::wstring fields = L" dir=in action=allow protocol=TCP localport=" + Utf8ToWide(ports) + L" program=\"" +
                              OwnPath() + L"\" service=" + ServiceName +
                              (withPublic ? L" profile=domain,private,public" : L" profile=domain,private") +
                              L" enable=yes";
  long code = wasPorts.empty() ? -1 : RunNetsh(L"advfirewall firewall set rule " + name + L" new" + fields);
  if (code != 0) code = RunNetsh(L"advfirewall firewall add rule " + name + fields);
  if (code != 0) std::fprintf(stderr, "Could not add the firewall rule for the status page (netsh: %ld).\n", code);
  return code == 0;
}

std::string FilePorts(const std::string& text) {
  std::vector<std::string> ignored;
  return PagePorts(ParseSettings(text, "trvlicman.conf", &ignored).webListen);
}

// The token file itself, not a link's target: opened for its rights without
// following reparse points, and refused when it is one.
HANDLE OpenTokenFileItself(const std::wstring& path, DWORD* error) {
  HANDLE file = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) *error = GetLastError();
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) *error = ERROR_REPARSE_TAG_INVALID;
  else return file;
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// Readable by the service and Administrators (and SYSTEM) only, whatever
// the folder above allows, and owned by Administrators, so that whoever made
// it cannot change that; changed through the handle that was checked.
// What it was is recorded first, for a rollback.
DWORD ProtectTokenFile(const std::string& path, WebSettingsBefore* before) {
  const std::wstring sid = ServiceSidText(ServiceName);
  if (sid.empty()) return ERROR_INVALID_SID;
  DWORD error = ERROR_SUCCESS;
  HANDLE file = OpenTokenFileItself(Utf8ToWide(path), &error);
  if (file == INVALID_HANDLE_VALUE) return error;
  before->tokenPath = Utf8ToWide(path);
  before->tokenSecurity = SecurityOf(file);
  RecordWebSettingsBefore(*before);
  error = SetOwnerAndAcl(file, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + sid + L")");
  CloseHandle(file);
  return error;
}

// The rights recorded before, put back through a handle that is the file
// itself, not a link's target.
DWORD RestoreTokenFile(const std::wstring& path, const std::wstring& security) {
  DWORD error = ERROR_SUCCESS;
  HANDLE file = OpenTokenFileItself(path, &error);
  if (file == INVALID_HANDLE_VALUE) return error;
  error = RestoreSecurity(file, security);
  CloseHandle(file);
  return error;
}

// The site's own pair, as the service will read it: full local paths, a
// key nobody else may read or change, matching and valid now.
int CheckSiteCertificate(const std::string& certificateFile, const std::string& keyFile) {
  for (const std::string* path : {&certificateFile, &keyFile}) {
    if (!IsLocalAbsolutePath(*path)) {
      std::fprintf(stderr, "%s: not a full local path (X:\\...); a network or root-relative path is refused.\n",
                   path->c_str());
      return ExitUsage;
    }
  }
  std::string certificate, key, why;
  const std::wstring sid = ServiceSidText(ServiceName);
  if (!ReadPrivateFile(certificateFile, sid, MaxCertificateFileBytes, false, &certificate, &why)) {
    std::fprintf(stderr, "web-tls-cert-file %s: %s.\n", certificateFile.c_str(), why.c_str());
    return ExitUsage;
  }
  if (!ReadPrivateFile(keyFile, sid, MaxCertificateFileBytes, true, &key, &why)) {
    std::fprintf(stderr, "web-tls-key-file %s: %s; let only SYSTEM, Administrators and NT SERVICE\\trvlicman in "
                 "(icacls).\n", keyFile.c_str(), why.c_str());
    return ExitUsage;
  }
  TlsCertificate checked;
  if (!CheckCertificate(certificate, key, static_cast<long long>(std::time(nullptr)), &checked, &why)) {
    std::fprintf(stderr, "web-tls-cert-file %s: %s.\n", certificateFile.c_str(), why.c_str());
    return ExitUsage;
  }
  return 0;
}

std::wstring SettingsPath() {
  const std::wstring folder = StatusFolder();
  return folder.empty() ? folder : folder + L"\\" + SettingsFileName;
}

// The whole file; false when it is not there (or cannot be read: *error).
bool ReadWhole(const std::wstring& path, std::string* text, DWORD* error) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  *error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  // Bounded: a settings file is a few lines.
  while (text->size() < (1u << 20) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text->append(buffer, got);
  CloseHandle(file);
  return true;
}

bool WriteWhole(const std::wstring& path, const std::string& text) {
  const std::wstring fresh = path + L".new";
  // A new file, never one found there with an ACL of its own.
  DeleteFileW(fresh.c_str());
  HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
}  // namespace

std::string WithSetting(const std::string& text, const std::string& key, const std::string& value) {
  std::string out;
  bool done = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    start = end;
    if (!IsKeyLine(line, key)) {
      out += line;
      continue;
    }
    if (done) continue;
    done = true;
    const size_t content = line.find_last_not_of("\r\n");
    out += key + " = " + value + line.substr(content == std::string::npos ? 0 : content + 1);
  }
  if (!done) {
    if (!out.empty() && out[out.size() - 1] != '\n') out += "\r\n";
    out += key + " = " + value + "\r\n";
  }
  return out;
}

std::string PagePorts(const std::vector<ListenAddress>& addresses) {
  std::set<unsigned short> ports;
  std::string text;
  for (const ListenAddress& address : addresses) {
    if (address.loopback || !ports.insert(address.port).second) continue;
    if (!text.empty()) text += ',';
    text += std::to_string(address.port);
  }
  return text;
}

int ApplyWebSettings(const std::string& listen, const std::string& tokenFile, const std::string& publicProfile,
                     const std::string& seats, const std::string& certificateFile, const std::string& keyFile) {
  // One value per line of the file: no line end may start another key.
  if (HasControl(listen) || HasControl(tokenFile) || HasControl(seats) || HasControl(certificateFile) ||
      HasControl(keyFile)) {
    std::fputs("web-listen, web-token-file, seats and the certificate files take no control characters.\n", stderr);
    return ExitUsage;
  }
  if (certificateFile.empty() != keyFile.empty()) {
    std::fputs("web-tls-cert-file and web-tls-key-file go together; only one is given.\n", stderr);
    return ExitUsage;
  }
  if (!certificateFile.empty()) {
    const int code = CheckSiteCertificate(certificateFile, keyFile);
    if (code != 0) return code;
  }
  if (!publicProfile.empty() && publicProfile != "0" && publicProfile != "1") {
    std::fprintf(stderr, "The page's Public profile choice is 1 (open it there too), 0 (Domain and Private only) or "
                 "empty (as before), not %s.\n", publicProfile.c_str());
    return ExitUsage;
  }
  // A record of a run before this one is no guide to what this one changes.
  ForgetWebSettingsBefore();
  const std::wstring path = SettingsPath();
  if (path.empty()) {
    std::fputs("The ProgramData folder is unknown.\n", stderr);
    return 1;
  }
  if (!tokenFile.empty() && !IsLocalAbsolutePath(tokenFile)) {
    std::fprintf(stderr, "web-token-file %s: not a full local path (X:\\...); a network or root-relative path "
                 "is refused.\n", tokenFile.c_str());
    return ExitUsage;
  }
  // Before anything is read or written there: what someone else put into
  // the folder is not taken for the administrator's.
  const std::wstring folder = StatusFolder();
  std::vector<std::string> notes;
  DWORD error = TakeOverServiceFolder(folder, &notes);
  ReportSetAside(notes);
  if (error == ERROR_REPARSE_TAG_INVALID) {
    std::fprintf(stderr, "Cannot write %s: %s is a link, not the server's folder.\n", WideToUtf8(path).c_str(),
                 WideToUtf8(folder).c_str());
    return 1;
  }
  if (error != ERROR_SUCCESS) {
    std::fprintf(stderr, "Cannot make %s the server's own: %s.\n", WideToUtf8(folder).c_str(),
                 SystemErrorText(error).c_str());
    return 1;
  }
  std::string text;
  const bool existed = ReadWhole(path, &text, &error);
  if (!existed) {
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      std::fprintf(stderr, "Cannot read %s: %s.\n", WideToUtf8(path).c_str(), SystemErrorText(error).c_str());
      return 1;
    }
    // Nothing given and no file: the defaults stay, and so does the firewall;
    // a Public choice holds for a page set later.
    if (listen.empty() && tokenFile.empty() && seats.empty() && certificateFile.empty()) {
      if (!publicProfile.empty()) NotePagePublic(publicProfile == "1");
      return 0;
    }
    text = NewFileText;
  }
  WebSettingsBefore before;
  before.hadFile = existed;
  before.text = text;
  before.withPublic = PagePublic();
  const bool withPublic = publicProfile.empty() ? before.withPublic : publicProfile == "1";
  const std::string wasPorts = existed ? FilePorts(text) : std::string();
  if (!listen.empty()) text = WithSetting(text, "web-listen", listen);
  if (!tokenFile.empty()) text = WithSetting(text, "web-token-file", tokenFile);
  if (!seats.empty()) text = WithSetting(text, "seats", seats);
  if (!certificateFile.empty()) {
    text = WithSetting(text, "web-tls-cert-file", certificateFile);
    text = WithSetting(text, "web-tls-key-file", keyFile);
  }
  // What the service will make of the file; the new values must be fit.
  std::vector<std::string> problems;
  const Settings settings = ParseSettings(text, "trvlicman.conf", &problems);
  for (const std::string& problem : problems) {
    const bool ours = (!listen.empty() && problem.find("web-listen") != std::string::npos) ||
                      (!tokenFile.empty() && problem.find("web-token-file") != std::string::npos) ||
                      (!seats.empty() && problem.find(": seats: ") != std::string::npos) ||
                      (!certificateFile.empty() && problem.find("web-tls-") != std::string::npos);
    std::fprintf(stderr, "%s%s\n", ours ? "" : "Warning: ", problem.c_str());
    if (ours) return ExitUsage;
  }
  if (!AllLoopback(settings.webListen) && settings.webTokenFile.empty()) {
    std::fprintf(stderr, "web-listen %s reaches beyond this machine and needs web-token-file.\n",
                 ListenText(settings.webListen).c_str());
    return ExitUsage;
  }
  if (!tokenFile.empty()) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(tokenFile).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      std::fprintf(stderr, "web-token-file %s: no such file.\n", tokenFile.c_str());
      return ExitUsage;
    }
    std::string tokenText, token, why;
    if (!ReadWhole(Utf8ToWide(tokenFile), &tokenText, &error) || !TokenFromFileText(tokenText, &token, &why)) {
      std::fprintf(stderr, "web-token-file %s: %s.\n", tokenFile.c_str(),
                   why.empty() ? SystemErrorText(error).c_str() : why.c_str());
      return ExitUsage;
    }
    error = ProtectTokenFile(tokenFile, &before);
    if (error != ERROR_SUCCESS) {
      std::fprintf(stderr, "Cannot restrict who reads %s: %s.\n", tokenFile.c_str(), SystemErrorText(error).c_str());
      return 1;
    }
  }
  if (before.tokenPath.empty()) RecordWebSettingsBefore(before);
  if (!WriteWhole(path, text)) {
    std::fprintf(stderr, "Cannot write %s: %s.\n", WideToUtf8(path).c_str(), SystemErrorText(GetLastError()).c_str());
    return 1;
  }
  NotePagePublic(withPublic);
  const std::string ports = PagePorts(settings.webListen);
  if (!PutFirewallRule(wasPorts, ports, withPublic)) return 1;
  std::printf("Status page: web-listen %s%s%s%s%s%s.\n", ListenText(settings.webListen).c_str(),
              settings.webTokenFile.empty() ? "" : ", web-token-file ", settings.webTokenFile.c_str(),
              settings.webTlsCertFile.empty() ? "" : (", web-tls-cert-file " + settings.webTlsCertFile).c_str(),
              settings.seats ? ("; seats " + std::to_string(settings.seats)).c_str() : "",
              ports.empty() ? "" : withPublic ? ", firewall rule for every profile"
                                              : ", firewall rule for the Domain and Private profiles");
  return 0;
}

int UndoWebSettings() {
  WebSettingsBefore before;
  if (!ReadWebSettingsBefore(&before)) return 0;
  const std::wstring path = SettingsPath();
  int code = 0;
  if (path.empty() || IsLink(StatusFolder()) || IsLink(path)) {
    std::fputs("The settings file is not where it was: it stays as it is.\n", stderr);
    code = 1;
  } else {
    std::string now;
    DWORD error = ERROR_SUCCESS;
    const std::string nowPorts = ReadWhole(path, &now, &error) ? FilePorts(now) : std::string();
    const bool put = before.hadFile ? WriteWhole(path, before.text) : (DeleteFileW(path.c_str()) ||
                                                                        GetLastError() == ERROR_FILE_NOT_FOUND);
    if (!put) {
      std::fprintf(stderr, "Cannot put back %s: %s.\n", WideToUtf8(path).c_str(),
                   SystemErrorText(GetLastError()).c_str());
      code = 1;
    }
    NotePagePublic(before.withPublic);
    const std::string ports = before.hadFile ? FilePorts(before.text) : std::string();
    // By its name when there was none, whatever the file said since.
    const bool ruled = ports.empty() ? RemovePageFirewallRule() == 0 : PutFirewallRule(nowPorts, ports, before.withPublic);
    if (!ruled) code = 1;
  }
  if (!before.tokenPath.empty() && !before.tokenSecurity.empty()) {
    const DWORD error = RestoreTokenFile(before.tokenPath, before.tokenSecurity);
    if (error != ERROR_SUCCESS) {
      std::fprintf(stderr, "Cannot put back the rights of %s: %s.\n", WideToUtf8(before.tokenPath).c_str(),
                   SystemErrorText(error).c_str());
      code = 1;
    }
  }
  ForgetWebSettingsBefore();
  return code;
}

int RemovePageFirewallRule() {
  const std::wstring name = std::wstring(L"name=\"") + PageFirewallRule + L"\"";
  // Found by its name, whatever the settings file says or whether it is still there.
  const long shown = RunNetsh(L"advfirewall firewall show rule " + name);
  if (shown == 1) return 0;  // no such rule
  const long code = shown == 0 ? RunNetsh(L"advfirewall firewall delete rule " + name) : shown;
  if (code == 0) return 0;
  std::fprintf(stderr, "Could not remove the firewall rule \"%s\" (netsh: %ld).\n", WideToUtf8(PageFirewallRule).c_str(),
               code);
  return 1;
}

int RemoveWebSettings() {
  const int code = RemovePageFirewallRule();
  const std::wstring path = SettingsPath();
  // Nothing is deleted through a link at the folder's or the file's place.
  if (path.empty() || IsLink(StatusFolder()) || IsLink(path)) return code;
  DeleteFileW(path.c_str());
  DeleteFileW((StatusFolder() + L"\\" + FoundSettingsFileName).c_str());
  // The made certificate goes with the settings; the site's own is not ours.
  DeleteFileW((StatusFolder() + L"\\" + MadeCertificateName).c_str());
  DeleteFileW((StatusFolder() + L"\\" + MadeKeyName).c_str());
  // The service's removal left the folder because of the file; only when empty.
  RemoveDirectoryW(StatusFolder().c_str());
  return code;
}
