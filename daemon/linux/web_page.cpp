/*
 * Prepares and starts the status web server from the settings: it reads the access token and the
 * HTTPS certificate, then hands both to StartWebServer. The certificate is the site's own pair, or
 * the pair systemd hands over as credentials, or a pair made and kept beside the token file or the
 * settings file. Every small file goes through ReadSmallFile, which opens without following links
 * and checks type, size and, for secrets, owner and mode before it reads. A token or certificate
 * that cannot be had is logged and the server still starts; a failed certificate leaves setup.tls
 * empty.
 */
#include "daemon/linux/web_page.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <arpa/inet.h>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "daemon/common/settings.h"
#include "daemon/history/history_place.h"
#include "daemon/linux/log.h"
#include "daemon/web/web_auth.h"
#include "daemon/web/web_server.h"
#include "daemon/web/web_tls.h"

namespace {
// Default limit for ReadSmallFile, used for token files; certificates and keys pass
// MaxCertificateFileBytes instead.
const off_t MaxTokenFileBytes = 4096;
// What the unit sets the credential to when the file is missing.
const char NoCredential[] = "-";

// Info maps to Info and Warning to Warning; every other level is logged as an error.
void LogWeb(WebLogLevel level, const std::string& line) {
  LogLine(level == WebLogLevel::Info ? LogPriority::Info
                                     : level == WebLogLevel::Warning ? LogPriority::Warning : LogPriority::Error,
          line);
}

// The whole file at path, which must pass check; false and *why otherwise.
bool ReadSmallFile(const std::string& path, bool ownedAlone, std::string* text, std::string* why,
                   off_t maxBytes = MaxTokenFileBytes) {
  // O_NOFOLLOW makes a link at path fail, and O_NONBLOCK keeps a FIFO from hanging the open; such
  // a FIFO is then refused as not a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat status;
  // The first check that fails sets *why. With ownedAlone the file must belong to the effective
  // user and have no group or other permission bits, so 0640 is refused.
  bool fit = fstat(fd, &status) == 0;
  if (!fit) *why = std::strerror(errno);
  else if (!S_ISREG(status.st_mode)) fit = false, *why = "not a regular file";
  else if (ownedAlone && status.st_uid != geteuid()) fit = false, *why = "belongs to another user than the server's";
  else if (ownedAlone && (status.st_mode & 077)) fit = false, *why = "others may read or change it (chmod 600 it)";
  else if (status.st_size > maxBytes) fit = false, *why = "too large";
  std::vector<char> buffer(static_cast<size_t>(maxBytes) + 1);
  ssize_t length = 0;
  if (fit) {
    // A single read call; the text is whatever that call returns, at most maxBytes + 1 bytes.
    length = read(fd, buffer.data(), buffer.size());
    if (length < 0) fit = false, *why = std::strerror(errno);
  }
  close(fd);
  // On failure *text is left as it was.
  if (fit) text->assign(buffer.data(), static_cast<size_t>(length));
  return fit;
}

std::string HostName() {
  // Zeroed buffer and one byte held back, so the name stays terminated even when gethostname cuts
  // it short.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "this server";
  return name;
}

// The machine's addresses, for a made certificate; link-local ones change
// with the interface and are left out.
std::vector<std::string> MachineAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return addresses;
  // Entries without an address, and families other than IPv4 and IPv6, leave text empty and are
  // skipped; an address on several interfaces is kept once.
  for (ifaddrs* one = all; one; one = one->ifa_next) {
    if (!one->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (one->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(one->ifa_addr)->sin_addr, text, sizeof text);
    } else if (one->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& bytes = reinterpret_cast<sockaddr_in6*>(one->ifa_addr)->sin6_addr;
      if (IN6_IS_ADDR_LINKLOCAL(&bytes)) continue;
      inet_ntop(AF_INET6, &bytes, text, sizeof text);
    }
    if (*text && std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.push_back(text);
  }
  freeifaddrs(all);
  return addresses;
}

// Replaces path with text, readable by this user alone when secret.
bool WriteFileWhole(const std::string& path, const std::string& text, bool secret, std::string* why) {
  // Written under path.new and renamed over path, so a reader sees the old file or the whole new
  // one. The leftover is removed first because O_EXCL refuses an existing file, and the mode is
  // set at creation, so a secret is never readable by others.
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, secret ? 0600 : 0644);
  if (fd < 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  // One write must take the whole text, and fsync must succeed before the rename. errno is saved
  // here because close may change it.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  const int error = errno;
  close(fd);
  if (!written || rename(fresh.c_str(), path.c_str()) != 0) {
    *why = path + ": " + std::strerror(written ? errno : error);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

// Reads a certificate and its key: from the credentials systemd hands over
// when given, else from the files; the key must be this user's alone.
bool ReadCertificateFiles(const std::string& certificatePath, const std::string& keyPath,
                          const char* credentialsDirectory, bool own, std::string* certificate, std::string* key,
                          std::string* why) {
  // Credentials come first: both must be readable, non-empty and not "-", and any failure falls
  // back to the files without a message. own picks the site's credential names rather than those
  // of the made pair.
  if (credentialsDirectory && *credentialsDirectory) {
    const std::string folder = std::string(credentialsDirectory) + "/";
    std::string problem;
    if (ReadSmallFile(folder + (own ? SiteCertificateCredentialName : TlsCertificateCredentialName), false, certificate,
                      &problem, MaxCertificateFileBytes) &&
        ReadSmallFile(folder + (own ? SiteKeyCredentialName : TlsKeyCredentialName), false, key, &problem,
                      MaxCertificateFileBytes) &&
        *certificate != NoCredential && *key != NoCredential && !certificate->empty() && !key->empty())
      return true;
  }
  if (!ReadSmallFile(certificatePath, false, certificate, why, MaxCertificateFileBytes)) {
    *why = certificatePath + ": " + *why;
    return false;
  }
  // Only the key must belong to this user alone; the certificate may be readable by others.
  if (!ReadSmallFile(keyPath, true, key, why, MaxCertificateFileBytes)) {
    *why = keyPath + ": " + *why;
    return false;
  }
  return true;
}
}  // namespace

// The folder of the token file when one is set, else that of the settings file: "/etc/a/token"
// gives "/etc/a", "token" gives "." and "/token" gives "/".
std::string MadeCertificateFolder(const Settings& settings, const std::string& settingsPath) {
  const std::string& beside = settings.webTokenFile.empty() ? settingsPath : settings.webTokenFile;
  const size_t slash = beside.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : beside.substr(0, slash);
}

bool MakeCertificateIfDue(const std::string& folder, long long now, TlsCertificate* certificate, bool* made,
                          std::string* why) {
  const std::string certificatePath = folder + "/" + MadeCertificateName;
  const std::string keyPath = folder + "/" + MadeKeyName;
  // True only when both files exist. The first lambda reads the existing pair from the files
  // alone; the second makes a new pair and writes it.
  const bool pairThere = access(certificatePath.c_str(), F_OK) == 0 && access(keyPath.c_str(), F_OK) == 0;
  return KeepOrMakeCertificate(
      certificatePath, pairThere, now,
      [&](std::string* text, std::string* key, std::string* problem) {
        return ReadCertificateFiles(certificatePath, keyPath, nullptr, false, text, key, problem);
      },
      [&](TlsCertificate* fresh, std::string* problem) {
        // The key first: a certificate is never there without its key.
        return MakeCertificate(HostName(), MachineAddresses(), now, fresh, problem) &&
               WriteFileWhole(keyPath, fresh->keyPem, true, problem) &&
               WriteFileWhole(certificatePath, fresh->certificatePem, false, problem);
      },
      certificate, made, why);
}

bool LoadCertificate(const Settings& settings, const std::string& settingsPath, const char* credentialsDirectory,
                     long long now, TlsCertificate* certificate, std::string* why) {
  std::string text, key;
  // Setting either path means the site's own pair, and then both paths are required.
  const bool own = !settings.webTlsCertFile.empty() || !settings.webTlsKeyFile.empty();
  if (own) {
    if (settings.webTlsCertFile.empty() || settings.webTlsKeyFile.empty()) {
      *why = "web-tls-cert-file and web-tls-key-file go together; only one is set";
      return false;
    }
    // The site's own: read as it is, never replaced.
    if (!ReadCertificateFiles(settings.webTlsCertFile, settings.webTlsKeyFile, credentialsDirectory, true, &text,
                              &key, why)) return false;
    if (!CheckCertificate(text, key, now, certificate, why)) {
      *why = settings.webTlsCertFile + ": " + *why;
      return false;
    }
    return true;
  }
  const std::string folder = MadeCertificateFolder(settings, settingsPath);
  const std::string certificatePath = folder + "/" + MadeCertificateName;
  const std::string keyPath = folder + "/" + MadeKeyName;
  // Under systemd, a made pair handed over as credentials that fails the check is an error and is
  // not replaced. If the pair cannot be read at all, the files and making take over, and *why is
  // overwritten there.
  if (credentialsDirectory && *credentialsDirectory) {
    if (ReadCertificateFiles(certificatePath, keyPath, credentialsDirectory, false, &text, &key, why)) {
      if (CheckCertificate(text, key, now, certificate, why)) return true;
      *why = certificatePath + ": " + *why;
      return false;
    }
  }
  bool made = false;
  if (!MakeCertificateIfDue(folder, now, certificate, &made, why)) return false;
  // Logged only when a new pair was written, not when an existing one was kept.
  if (made) LogLine(LogPriority::Info, "Made the status page's HTTPS certificate " + certificatePath);
  return true;
}

std::string SettingsPath(const char* configVariable) {
  // An unset or empty variable gives DefaultSettingsPath.
  return configVariable && *configVariable ? configVariable : DefaultSettingsPath;
}

bool ReadTokenFile(const std::string& path, const char* credentialsDirectory, std::string* token, std::string* why) {
  std::string text;
  bool read = false;
  // systemd read the file as root and keeps the copy readable by this service alone.
  std::string credentialProblem;
  // The credential counts only when readable, non-empty and not "-"; else the file itself must
  // belong to the server's user alone.
  if (credentialsDirectory && *credentialsDirectory &&
      ReadSmallFile(std::string(credentialsDirectory) + "/" + TokenCredentialName, false, &text, &credentialProblem) &&
      !text.empty() && text != NoCredential) {
    read = true;
  } else {
    read = ReadSmallFile(path, true, &text, why);
    // A credential that systemd could not hand over says more than the file.
    if (!read && !credentialProblem.empty()) *why += " (credential " + std::string(TokenCredentialName) + ": " + credentialProblem + ")";
  }
  // Even a file that was read fails when its text yields no token; every failure is prefixed with
  // the setting and its path.
  if (read && !TokenFromFileText(text, token, why)) read = false;
  if (!read) *why = "web-token-file " + path + ": " + *why;
  return read;
}

Settings ReadServerSettings() {
  std::vector<std::string> problems;
  // Problems in the file are warnings only; the settings read are still used.
  const Settings settings = ReadSettingsFile(SettingsPath(std::getenv("TRVLICMAN_CONFIG")), &problems);
  for (const std::string& problem : problems) LogLine(LogPriority::Warning, problem);
  return settings;
}

void StartWebPage(const Settings& settings) {
  if (settings.webListen.empty()) return;  // "off"
  WebServerSetup setup;
  setup.listen = settings.webListen;
  setup.host = HostName();
  // The history folder is chosen from systemd's state directory, the XDG state home or the home
  // directory.
  setup.historyFolder =
      OwnHistoryFolder(std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  setup.log = LogWeb;
  if (!settings.webTokenFile.empty()) {
    std::string why;
    if (!ReadTokenFile(settings.webTokenFile, std::getenv("CREDENTIALS_DIRECTORY"), &setup.token, &why)) {
      LogLine(LogPriority::Warning, "No access token: " + why);
    }
  }
  if (AnyHttps(settings.webListen)) {
    std::string why;
    if (!LoadCertificate(settings, SettingsPath(std::getenv("TRVLICMAN_CONFIG")), std::getenv("CREDENTIALS_DIRECTORY"),
                         static_cast<long long>(time(nullptr)), &setup.tls, &why)) {
      // Only the HTTPS addresses are named in the log, as the page still serves the plain ones;
      // setup.tls is then reset to an empty certificate.
      std::vector<ListenAddress> left;
      for (const ListenAddress& address : settings.webListen) {
        if (address.https) left.push_back(address);
      }
      LogLine(LogPriority::Error, "No HTTPS for the status page (not on " + ListenText(left) + "): " + why);
      setup.tls = TlsCertificate();
    }
  }
  StartWebServer(setup);
}

void StopWebPage() { StopWebServer(); }
