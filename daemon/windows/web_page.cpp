/*
 * Runs the Windows service's status page: it reads trvlicman.conf, the access token and the HTTPS
 * certificate, then starts the web server with them, its log lines going to the event log. Session
 * events plugged in here are counted for the page and then passed on to the caller's handlers.
 * Secret files are read by ReadPrivateFile, which opens the file itself, not a link's target. It
 * refuses one whose ACL or owner lets in anyone but SYSTEM, Administrators, the service or this
 * process's account.
 */
#include "daemon/windows/web_page.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <ctime>
#include <vector>

#include "daemon/common/session_counts.h"
#include "daemon/common/settings.h"
#include "daemon/web/web_auth.h"
#include "daemon/web/web_server.h"
#include "daemon/web/web_tls.h"
#include "daemon/windows/web_certificate.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/service_folder.h"
#include "daemon/windows/service_install.h"
#include "daemon/windows/status_file.h"

namespace {
const DWORD MaxTokenFileBytes = 4096;
// The caller's handlers, set by PlugInCountedSessionEvents; each wrapper below counts first, then
// forwards to its handler when that is set.
SessionEvents Inner = {};

void Joined(const SessionRecord& record, int32_t connected) {
  CountJoined(record.sessionId, connected, std::time(nullptr));
  if (Inner.joined) Inner.joined(record, connected);
}

void Ended(const SessionRecord& record, SessionEnd why, int32_t connected) {
  CountEnded(record.sessionId, why);
  if (Inner.ended) Inner.ended(record, why, connected);
}

void Refused(const SessionRecord& record) {
  CountRefusedJoin();
  if (Inner.refusedForVersion) Inner.refusedForVersion(record);
}

void NotServedEvent(NotServed why) {
  CountNotServed();
  if (Inner.notServed) Inner.notServed(why);
}

// Info goes to MSG_PAGE, Warning to MSG_PAGE_WARNING, and any other level to MSG_PAGE_ERROR.
void WebEvent(WebLogLevel level, const std::string& line) {
  ReportServiceEvent(level == WebLogLevel::Info ? MSG_PAGE : level == WebLogLevel::Warning ? MSG_PAGE_WARNING
                                                                                            : MSG_PAGE_ERROR,
                     {line});
}

// text is a SID string or an SDDL alias such as "SY" (LocalSystem) or "BA" (built-in
// Administrators); one that does not parse matches nothing.
bool SidIs(PSID sid, const wchar_t* text) {
  PSID wanted = nullptr;
  if (!ConvertStringSidToSidW(text, &wanted)) return false;
  const bool same = EqualSid(sid, wanted) != FALSE;
  LocalFree(wanted);
  return same;
}

// The account this process runs as: the service's virtual account when the
// service manager starts it, the one a console run was started by otherwise.
bool IsOwnUser(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // A TOKEN_USER larger than 256 bytes makes the call fail, and the SID then counts as not this
  // process's.
  unsigned char buffer[256];
  DWORD length = 0;
  const bool same = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
                    EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  CloseHandle(token);
  return same;
}

bool IsTrusted(PSID sid, const std::wstring& serviceSid) {
  return SidIs(sid, L"SY") || SidIs(sid, L"BA") || SidIs(sid, serviceSid.c_str()) || IsOwnUser(sid);
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return std::string();
  const std::string result = WideToUtf8(text);
  LocalFree(text);
  return result;
}

// Only allow entries count: deny entries are skipped, and so are inherit-only ones, which apply to
// children, not to this object. The first allow entry that grants any of rights to an untrusted
// SID decides, and *who gets its SID string.
bool DaclLetsOthers(const ACL* dacl, ACCESS_MASK rights, const std::wstring& serviceSid, std::string* who) {
  if (!dacl) return true;  // no DACL: everyone may
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, reinterpret_cast<void**>(&header)) ||
        header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    if (!(ace->Mask & rights) || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    PSID sid = &ace->SidStart;
    if (IsTrusted(sid, serviceSid)) continue;
    *who = SidText(sid);
    return true;
  }
  return false;
}

// Whether anyone else may read the file, or change it (its owner may
// always change its ACL): a token they wrote lets them in.
bool OthersMayReadOrWrite(HANDLE file, const std::wstring& serviceSid, std::string* why) {
  PACL dacl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Owner and DACL come in one descriptor; owner and dacl point into it until the LocalFree below.
  const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    *why = "its access rights cannot be read: " + SystemErrorText(error);
    // An ACL that cannot be read counts as open to others.
    return true;
  }
  std::string who;
  // Read is tested first, then change, then the owner, and only one reason is given. A missing
  // DACL leaves who empty, so the text then has no "(SID)" part.
  if (DaclLetsOthersRead(dacl, serviceSid, &who)) {
    *why = "others than the service and Administrators may read it" + (who.empty() ? "" : " (" + who + ")");
  } else if (DaclLetsOthersWrite(dacl, serviceSid, &who)) {
    *why = "others than the service and Administrators may change it" + (who.empty() ? "" : " (" + who + ")");
  } else if (owner && !IsTrusted(owner, serviceSid)) {
    *why = "its owner " + SidText(owner) + " is not SYSTEM, Administrators or the service";
  }
  LocalFree(descriptor);
  // The answer is whether a reason was written to *why.
  return !why->empty();
}
}  // namespace

void PlugInCountedSessionEvents(const SessionEvents& events) {
  // Inner is set before the wrappers are plugged in, so a wrapper never runs without the handlers
  // to forward to; counting starts now.
  Inner = events;
  StartSessionCounting(std::time(nullptr));
  PlugInSessionEvents({Joined, Ended, Refused, NotServedEvent});
}

bool DaclLetsOthersRead(const ACL* dacl, const std::wstring& serviceSid, std::string* who) {
  // The generic rights are tested beside FILE_READ_DATA, since an entry may hold generic bits
  // instead of the file-specific ones.
  return DaclLetsOthers(dacl, FILE_READ_DATA | GENERIC_READ | GENERIC_ALL, serviceSid, who);
}

bool DaclLetsOthersWrite(const ACL* dacl, const std::wstring& serviceSid, std::string* who) {
  // WRITE_DAC and WRITE_OWNER count as change, since either lets the holder grant itself read
  // access.
  return DaclLetsOthers(dacl,
                        FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL,
                        serviceSid, who);
}

bool ReadPrivateFile(const std::string& path, const std::wstring& serviceSid, unsigned long maxBytes, bool secret,
                     std::string* text, std::string* why) {
  // READ_CONTROL lets GetSecurityInfo read the ACL through this handle. FILE_SHARE_READ keeps
  // writers out while the file is read. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its
  // target.
  HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool fit = file != INVALID_HANDLE_VALUE;
  if (!fit) *why = SystemErrorText(GetLastError());
  LARGE_INTEGER size = {};
  // The checks run in order, and the first failure sets *why; FILE_TYPE_DISK rules out pipes and
  // devices. Example: a 5000-byte token file against MaxTokenFileBytes 4096 stops at "too large".
  if (fit && GetFileType(file) != FILE_TYPE_DISK) fit = false, *why = "not a file";
  else if (fit && !GetFileSizeEx(file, &size)) fit = false, *why = SystemErrorText(GetLastError());
  else if (fit && size.QuadPart > static_cast<LONGLONG>(maxBytes)) fit = false, *why = "too large";
  else if (fit && secret && OthersMayReadOrWrite(file, serviceSid, why)) fit = false;
  if (fit) {
    std::vector<char> buffer(maxBytes + 1);
    DWORD got = 0;
    if (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) text->assign(buffer.data(), got);
    else fit = false, *why = SystemErrorText(GetLastError());
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return fit;
}

bool ReadTokenFile(const std::string& path, const std::wstring& serviceSid, std::string* token, std::string* why) {
  std::string text;
  const bool fit = ReadPrivateFile(path, serviceSid, MaxTokenFileBytes, true, &text, why) &&
                   TokenFromFileText(text, token, why);
  // Every failure, whether from reading or from TokenFromFileText, gets the setting's name and
  // path in front.
  if (!fit) *why = "web-token-file " + path + ": " + *why;
  return fit;
}

Settings ReadServiceSettings() {
  const std::wstring folder = StatusFolder();
  // With no folder there is no settings file to read: the defaults are used, and a warning says
  // why.
  if (folder.empty()) {
    ReportServiceEvent(MSG_PAGE_WARNING, {"No settings file: the ProgramData folder is unknown"});
    return DefaultSettings();
  }
  std::vector<std::string> problems;
  const Settings settings = ReadSettingsFile(WideToUtf8(folder + L"\\" + SettingsFileName), &problems);
  for (const std::string& problem : problems) ReportServiceEvent(MSG_PAGE_WARNING, {problem});
  return settings;
}

void StartWebPage(const Settings& settings) {
  if (settings.webListen.empty()) return;  // "off"
  WebServerSetup setup;
  setup.listen = settings.webListen;
  wchar_t host[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  // The NetBIOS computer name, or "this server" when it cannot be had.
  setup.host = GetComputerNameW(host, &length) ? WideToUtf8(std::wstring(host, length)) : "this server";
  setup.historyFolder = HistoryFolder();
  setup.log = WebEvent;
  // A token path that is not local or cannot be used only brings a warning; the page still starts.
  if (!settings.webTokenFile.empty() && !IsLocalAbsolutePath(settings.webTokenFile)) {
    // Opening \\host\share\t would log the service on to that host.
    ReportServiceEvent(MSG_PAGE_WARNING, {"No access token: web-token-file " + settings.webTokenFile +
                                              " is not a full local path (X:\\...)"});
  } else if (!settings.webTokenFile.empty()) {
    std::string why;
    if (!ReadTokenFile(settings.webTokenFile, ServiceSidText(ServiceName), &setup.token, &why))
      ReportServiceEvent(MSG_PAGE_WARNING, {"No access token: " + why});
  }
  if (AnyHttps(settings.webListen)) {
    std::string why;
    // StatusFolder() is read again here; an empty one makes LoadCertificate fail unless the site
    // names its own pair.
    if (!LoadCertificate(settings, StatusFolder(), ServiceSidText(ServiceName),
                         static_cast<long long>(std::time(nullptr)), &setup.tls, &why)) {
      // Only the https addresses are named in the event, as they are the ones left without TLS.
      std::vector<ListenAddress> left;
      for (const ListenAddress& address : settings.webListen) {
        if (address.https) left.push_back(address);
      }
      ReportServiceEvent(MSG_PAGE_ERROR, {"No HTTPS for the status page (not on " + ListenText(left) + "): " + why});
      // Whatever LoadCertificate partly filled is reset, so the server is handed an empty
      // certificate.
      setup.tls = TlsCertificate();
    }
  }
  StartWebServer(setup);
}

void StopWebPage() { StopWebServer(); }
