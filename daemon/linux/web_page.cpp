#include "daemon/linux/web_page.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "daemon/common/settings.h"
#include "daemon/history/history_place.h"
#include "daemon/linux/log.h"
#include "daemon/web/web_auth.h"
#include "daemon/web/web_server.h"

namespace {
const off_t MaxTokenFileBytes = 4096;
// What the unit sets the credential to when the file is missing.
const char NoCredential[] = "-";

void LogWeb(WebLogLevel level, const std::string& line) {
  LogLine(level == WebLogLevel::Info ? LogPriority::Info
                                     : level == WebLogLevel::Warning ? LogPriority::Warning : LogPriority::Error,
          line);
}

// The whole file at path, which must pass check; false and *why otherwise.
bool ReadSmallFile(const std::string& path, bool ownedAlone, std::string* text, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat status;
  bool fit = fstat(fd, &status) == 0;
  if (!fit) *why = std::strerror(errno);
  else if (!S_ISREG(status.st_mode)) fit = false, *why = "not a regular file";
  else if (ownedAlone && status.st_uid != geteuid()) fit = false, *why = "belongs to another user than the server's";
  else if (ownedAlone && (status.st_mode & 077)) fit = false, *why = "others may read or change it (chmod 600 it)";
  else if (status.st_size > MaxTokenFileBytes) fit = false, *why = "too large for a token";
  char buffer[MaxTokenFileBytes + 1];
  ssize_t length = 0;
  if (fit) {
    length = read(fd, buffer, sizeof buffer);
    if (length < 0) fit = false, *why = std::strerror(errno);
  }
  close(fd);
  if (fit) text->assign(buffer, static_cast<size_t>(length));
  return fit;
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "this server";
  return name;
}
}  // namespace

std::string SettingsPath(const char* configVariable) {
  return configVariable && *configVariable ? configVariable : DefaultSettingsPath;
}

bool ReadTokenFile(const std::string& path, const char* credentialsDirectory, std::string* token, std::string* why) {
  std::string text;
  bool read = false;
  // systemd read the file as root and keeps the copy readable by this service alone.
  std::string credentialProblem;
  if (credentialsDirectory && *credentialsDirectory &&
      ReadSmallFile(std::string(credentialsDirectory) + "/" + TokenCredentialName, false, &text, &credentialProblem) &&
      !text.empty() && text != NoCredential) {
    read = true;
  } else {
    read = ReadSmallFile(path, true, &text, why);
    // A credential that systemd could not hand over says more than the file.
    if (!read && !credentialProblem.empty()) *why += " (credential " + std::string(TokenCredentialName) + ": " + credentialProblem + ")";
  }
  if (read && !TokenFromFileText(text, token, why)) read = false;
  if (!read) *why = "web-token-file " + path + ": " + *why;
  return read;
}

Settings ReadServerSettings() {
  std::vector<std::string> problems;
  const Settings settings = ReadSettingsFile(SettingsPath(std::getenv("TRVLICMAN_CONFIG")), &problems);
  for (const std::string& problem : problems) LogLine(LogPriority::Warning, problem);
  return settings;
}

void StartWebPage(const Settings& settings) {
  if (settings.webListen.empty()) return;  // "off"
  WebServerSetup setup;
  setup.listen = settings.webListen;
  setup.host = HostName();
  setup.historyFolder =
      OwnHistoryFolder(std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  setup.log = LogWeb;
  if (!settings.webTokenFile.empty()) {
    std::string why;
    if (!ReadTokenFile(settings.webTokenFile, std::getenv("CREDENTIALS_DIRECTORY"), &setup.token, &why)) {
      LogLine(LogPriority::Warning, "No access token: " + why);
    }
  }
  StartWebServer(setup);
}

void StopWebPage() { StopWebServer(); }
