/*
 * Finds the status page's HTTPS certificate. It is either the pair named by web-tls-cert-file and
 * web-tls-key-file, read and checked but never rewritten, or a pair the service makes in its
 * folder from the host name and machine addresses. A made pair is written file by file through a
 * fresh file renamed over the old one, the key with a private ACL from creation. Reading goes
 * through ReadPrivateFile, which for the key also refuses ACLs letting in anyone but SYSTEM,
 * Administrators, the service or this process's account.
 */
#include "daemon/windows/web_certificate.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <iphlpapi.h>
#include <sddl.h>

#include <algorithm>

#include "daemon/common/settings.h"
#include "daemon/web/web_tls.h"
#include "daemon/windows/event_report.h"
#include "daemon/windows/service_config.h"
#include "daemon/windows/service_folder.h"
#include "daemon/windows/web_page.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Replaces path with text through a fresh file; a secret one is made with
// the private ACL from its first byte, never one found there with its own.
bool WriteFileWhole(const std::wstring& path, const std::string& text, const std::wstring& sddl, std::string* why) {
  // The fresh name must be free, because CREATE_NEW below fails on a leftover from an earlier
  // failed write; hence the delete first.
  const std::wstring fresh = path + L".new";
  DeleteFileW(fresh.c_str());
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (!sddl.empty() && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                           sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
    *why = WideToUtf8(path) + ": " + SystemErrorText(GetLastError());
    return false;
  }
  // No sharing while it is written. CREATE_NEW applies the ACL at creation, never to a file
  // someone else already made at that name; an empty sddl takes the folder's inherited ACL.
  HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, sddl.empty() ? nullptr : &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // error keeps the first failure; each later step runs only while it is ERROR_SUCCESS, and it
  // chooses the message at the end.
  DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  LocalFree(attributes.lpSecurityDescriptor);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size() ||
        !FlushFileBuffers(file))
      error = GetLastError();
    CloseHandle(file);
    // The rename replaces path in one step, with write-through so it returns once the move is on
    // disk; a reader sees the old text or the new.
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      error = GetLastError();
    // On any failure the half-written file is removed and path stays as it was.
    if (error != ERROR_SUCCESS) DeleteFileW(fresh.c_str());
  }
  if (error == ERROR_SUCCESS) return true;
  *why = WideToUtf8(path) + ": " + SystemErrorText(error);
  return false;
}

// The pair at these paths, the key as a secret.
bool ReadPair(const std::string& certificatePath, const std::string& keyPath, const std::wstring& serviceSid,
              std::string* certificate, std::string* key, std::string* why) {
  // Only the key gets the secret check; the certificate need not be private. A failure gets its
  // path in front, e.g. "C:\x\web-tls.key: too large".
  if (!ReadPrivateFile(certificatePath, serviceSid, MaxCertificateFileBytes, false, certificate, why)) {
    *why = certificatePath + ": " + *why;
    return false;
  }
  if (!ReadPrivateFile(keyPath, serviceSid, MaxCertificateFileBytes, true, key, why)) {
    *why = keyPath + ": " + *why;
    return false;
  }
  return true;
}
}  // namespace

std::string CertificateHostName() {
  wchar_t name[256];
  DWORD length = 256;
  // length counts characters and comes back without the terminator; a failure or an empty name
  // gives "localhost".
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &length) || length == 0) return "localhost";
  return WideToUtf8(std::wstring(name, length));
}

std::vector<std::string> MachineAddresses() {
  std::vector<std::string> addresses;
  // Starts at 16 KiB. On ERROR_BUFFER_OVERFLOW the call sets size to what it needs, so the loop
  // grows the buffer and asks again, three tries at most; otherwise no addresses.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return addresses;
  for (IP_ADAPTER_ADDRESSES* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
       adapter = adapter->Next) {
    for (IP_ADAPTER_UNICAST_ADDRESS* one = adapter->FirstUnicastAddress; one; one = one->Next) {
      const sockaddr* address = one->Address.lpSockaddr;
      char text[INET6_ADDRSTRLEN] = {};
      if (address->sa_family == AF_INET) {
        in_addr bytes = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        inet_ntop(AF_INET, &bytes, text, sizeof text);
      } else if (address->sa_family == AF_INET6) {
        in6_addr bytes = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        // fe80::/10 means first byte 0xFE and the second byte's top two bits 10. So fe80:: (0x80)
        // and febf:: (0xBF & 0xC0 = 0x80) are skipped, while fec0:: (0xC0) is kept.
        if (bytes.s6_addr[0] == 0xFE && (bytes.s6_addr[1] & 0xC0) == 0x80) continue;  // link-local
        inet_ntop(AF_INET6, &bytes, text, sizeof text);
      }
      // An address found on several adapters is listed once, in first-seen order.
      if (*text && std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.push_back(text);
    }
  }
  return addresses;
}

bool MakeCertificateIfDue(const std::wstring& folder, const std::wstring& serviceSid, long long now,
                          TlsCertificate* certificate, bool* made, std::string* why) {
  *made = false;
  if (folder.empty()) {
    *why = "the ProgramData folder is unknown";
    return false;
  }
  const std::wstring certificatePath = folder + L"\\" + MadeCertificateName;
  const std::wstring keyPath = folder + L"\\" + MadeKeyName;
  // Reading is offered only when both files exist. KeepOrMakeCertificate calls one of the two
  // lambdas, and *made tells which.
  return KeepOrMakeCertificate(
      WideToUtf8(certificatePath), Exists(certificatePath) && Exists(keyPath), now,
      [&](std::string* text, std::string* key, std::string* problem) {
        return ReadPair(WideToUtf8(certificatePath), WideToUtf8(keyPath), serviceSid, text, key, problem);
      },
      [&](TlsCertificate* fresh, std::string* problem) {
        // The key first: a certificate is never there without its key.
        return MakeCertificate(CertificateHostName(), MachineAddresses(), now, fresh, problem) &&
               WriteFileWhole(keyPath, fresh->keyPem, PrivateFileSddl(serviceSid), problem) &&
               WriteFileWhole(certificatePath, fresh->certificatePem, std::wstring(), problem);
      },
      certificate, made, why);
}

bool LoadCertificate(const Settings& settings, const std::wstring& folder, const std::wstring& serviceSid,
                     long long now, TlsCertificate* certificate, std::string* why) {
  // Setting either name means the site brings its own pair; half a pair is refused rather than
  // falling back to a made one.
  const bool own = !settings.webTlsCertFile.empty() || !settings.webTlsKeyFile.empty();
  if (own) {
    if (settings.webTlsCertFile.empty() || settings.webTlsKeyFile.empty()) {
      *why = "web-tls-cert-file and web-tls-key-file go together; only one is set";
      return false;
    }
    for (const std::string* path : {&settings.webTlsCertFile, &settings.webTlsKeyFile}) {
      if (!IsLocalAbsolutePath(*path)) {
        *why = *path + ": not a full local path (X:\\...)";
        return false;
      }
    }
    // The site's own: read as it is, never replaced.
    std::string text, key;
    if (!ReadPair(settings.webTlsCertFile, settings.webTlsKeyFile, serviceSid, &text, &key, why)) return false;
    if (!CheckCertificate(text, key, now, certificate, why)) {
      *why = settings.webTlsCertFile + ": " + *why;
      return false;
    }
    return true;
  }
  bool made = false;
  if (!MakeCertificateIfDue(folder, serviceSid, now, certificate, &made, why)) return false;
  if (made)
    ReportServiceEvent(MSG_PAGE, {"Made the status page's HTTPS certificate " + WideToUtf8(folder) + "\\" +
                                  WideToUtf8(MadeCertificateName)});
  return true;
}
