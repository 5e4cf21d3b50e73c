/*
 * Reads the key = value settings file into Settings, starting from the defaults. Each problem
 * becomes a line naming the file and line instead of a failure. ReadSettingsFile loads the whole
 * file, treats a missing one as all defaults, and passes the text to ParseSettings. ParseSettings
 * splits the lines, trims them, skips comments, and sends each key to its parser. An invalid value
 * leaves the earlier valid value or the default in place, and the problem line says which is in
 * use.
 */
#include "daemon/common/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "daemon/common/seats.h"
#include "platform/sockets.h"

namespace {
const char Spaces[] = " \t";

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(Spaces);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(Spaces) - first + 1);
}

// The most of a value a log line shows: a long one would flood the log.
const size_t ShownBytes = 200;

// The file's text in a log line: printable ASCII as it is, any other byte as
// \xNN, so that no value can break or forge a line; cut after ShownBytes.
std::string Shown(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Cuts before escaping, so at most ShownBytes input bytes are shown. Quote and backslash are
  // escaped too, because the lines put values in quotes.
  for (unsigned char c : text.substr(0, ShownBytes)) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      // For example, a tab (byte 9) comes out as \x09: high nibble 0, low nibble 9.
      out += digits[c & 15];
    }
  }
  if (text.size() > ShownBytes) out += "...";
  return out;
}

// The file's lines, ended by LF, CR LF or a lone CR (old Mac editors).
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(line);
      line.clear();
      // CR LF counts as one end, so "a\r\nb\r\rc" gives a, b, an empty line and c.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  // A last line with no end is kept, and a file that ends in a line end adds no empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool ParsePort(const std::string& text, unsigned short* port) {
  // At most five digits keeps value small before the range check; "65536" passes the digit loop
  // and fails there, and "0" fails as port zero.
  if (text.empty() || text.size() > 5) return false;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<unsigned short>(value);
  return true;
}

bool IsAbsolutePath(const std::string& path) {
  // Any leading slash or backslash counts as absolute, including \\server paths.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  // C:\ or C:/
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// "web-listen": the list, or false and *why.
bool ParseListenList(const std::string& value, std::vector<ListenAddress>* list, std::string* why) {
  if (value == "off") {
    list->clear();
    return true;
  }
  std::vector<ListenAddress> parsed;
  std::string item;
  std::istringstream items(value);
  while (std::getline(items, item, ',')) {
    std::istringstream words(item);
    std::string word;
    while (words >> word) {
      ListenAddress address;
      if (!ParseListenAddress(word, &address)) {
        *why = "\"" + Shown(word) +
               "\" is not a numeric address:port (e.g. https://192.0.2.10:55580, 127.0.0.1:55580 or [::1]:55580)";
        return false;
      }
      parsed.push_back(address);
    }
  }
  if (parsed.empty()) {
    *why = "no address given (\"off\" turns the page off)";
    return false;
  }
  *list = parsed;
  return true;
}

// Digits only, from least to most.
bool ParseWholeNumber(const std::string& value, long least, long most, long* number) {
  // Nine digits keeps result within a 32-bit long; an empty value, a sign or an inner space fails.
  if (value.empty() || value.size() > 9) return false;
  long result = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result < least || result > most) return false;
  *number = result;
  return true;
}
}  // namespace

Settings DefaultSettings() {
  Settings settings;
  // By default the page is on the IPv4 and IPv6 loopback addresses at DefaultWebPort, and seats is
  // 0, which is read as not known.
  ListenAddress v4 = {"127.0.0.1", DefaultWebPort, false, true, false};
  ListenAddress v6 = {"::1", DefaultWebPort, true, true, false};
  settings.webListen.push_back(v4);
  settings.webListen.push_back(v6);
  settings.historyDays = DefaultHistoryDays;
  settings.historyDayLimit = DefaultHistoryDayLimit;
  settings.seats = 0;
  return settings;
}

bool ParseListenAddress(const std::string& written, ListenAddress* address) {
  static const char HttpsScheme[] = "https://";
  // compare from position 0 does not throw on a text shorter than the scheme; it only fails to
  // match.
  const bool https = written.compare(0, sizeof HttpsScheme - 1, HttpsScheme) == 0;
  const std::string text = https ? written.substr(sizeof HttpsScheme - 1) : written;
  std::string host, port;
  bool ipv6 = false;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    // For example, "[::1]:80" gives host ::1 and port 80, while "[::1]" and "[::1]80" fail.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    ipv6 = true;
  } else {
    const size_t colon = text.rfind(':');
    // Without brackets exactly one colon is allowed, so an unbracketed IPv6 address is refused
    // rather than split at its last colon.
    if (colon == std::string::npos || text.find(':') != colon) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  ListenAddress result;
  result.ipv6 = ipv6;
  result.https = https;
  if (!ParsePort(port, &result.port)) return false;
  if (ipv6) {
    in6_addr bytes;
    // A zone suffix after % is refused; only ::1 itself counts as IPv6 loopback.
    if (host.find('%') != std::string::npos || inet_pton(AF_INET6, host.c_str(), &bytes) != 1) return false;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    result.loopback = std::memcmp(&bytes, loopback, sizeof loopback) == 0;
  } else {
    in_addr bytes;
    // inet_pton takes only the four-part dotted decimal form.
    if (inet_pton(AF_INET, host.c_str(), &bytes) != 1) return false;
    // Any address whose first byte in network order is 127 counts as loopback.
    result.loopback = reinterpret_cast<const unsigned char*>(&bytes)[0] == 127;
  }
  result.address = host;
  *address = result;
  return true;
}

bool AllLoopback(const std::vector<ListenAddress>& addresses) {
  for (const ListenAddress& address : addresses) {
    if (!address.loopback) return false;
  }
  return true;
}

bool AnyHttps(const std::vector<ListenAddress>& addresses) {
  for (const ListenAddress& address : addresses) {
    if (address.https) return true;
  }
  return false;
}

std::string ListenText(const std::vector<ListenAddress>& addresses) {
  // Writes the list in the form web-listen accepts, so problem lines can show the value in use.
  if (addresses.empty()) return "off";
  std::string text;
  for (const ListenAddress& address : addresses) {
    if (!text.empty()) text += ' ';
    if (address.https) text += "https://";
    text += address.ipv6 ? "[" + address.address + "]" : address.address;
    text += ":" + std::to_string(address.port);
  }
  return text;
}

Settings ParseSettings(const std::string& text, const std::string& fileName, std::vector<std::string>* problems) {
  Settings settings = DefaultSettings();
  // The line each key's value came from: a key given again replaces it when
  // valid, and an invalid one keeps it.
  std::map<std::string, int> fromLine;
  int number = 0;
  for (std::string line : LinesOf(text)) {
    ++number;
    // Stripped from the first line only, so a key on that line still matches.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // Notepad's mark
    const std::string where = fileName + " line " + std::to_string(number) + ": ";
    const std::string content = Trimmed(line);
    // A # counts only at the start of the trimmed line; after a value it is part of the value.
    if (content.empty() || content[0] == '#') continue;
    const size_t equals = content.find('=');
    if (equals == std::string::npos) {
      problems->push_back(where + "\"" + Shown(content) + "\" is not key = value; ignored");
      continue;
    }
    const std::string key = Trimmed(content.substr(0, equals));
    const std::string value = Trimmed(content.substr(equals + 1));
    const auto earlier = fromLine.find(key);
    // Names the line the value in use came from; it is empty while the default is in use.
    const std::string kept = earlier == fromLine.end() ? "" : " from line " + std::to_string(earlier->second);
    std::string why;
    bool valid = true;
    if (key == "web-listen") {
      // The parsers write only on success, so each problem line shows the value still in force.
      valid = ParseListenList(value, &settings.webListen, &why);
      if (!valid)
        problems->push_back(where + "web-listen: " + why + "; using " + ListenText(settings.webListen) + kept);
    } else if (key == "web-token-file") {
      valid = IsAbsolutePath(value);
      if (valid) settings.webTokenFile = value;
      else
        problems->push_back(where + "web-token-file: \"" + Shown(value) + "\" is not an absolute path; " +
                            (kept.empty() ? "no token file" : "using \"" + Shown(settings.webTokenFile) + "\"" + kept));
    } else if (key == "web-tls-cert-file" || key == "web-tls-key-file") {
      std::string& file = key == "web-tls-cert-file" ? settings.webTlsCertFile : settings.webTlsKeyFile;
      valid = IsAbsolutePath(value);
      if (valid) file = value;
      else
        problems->push_back(where + key + ": \"" + Shown(value) + "\" is not an absolute path; " +
                            (kept.empty() ? "the made certificate" : "using \"" + Shown(file) + "\"" + kept));
    } else if (key == "history-days") {
      valid = ParseWholeNumber(value, 1, MaxHistoryDays, &settings.historyDays);
      if (!valid)
        problems->push_back(where + "history-days: \"" + Shown(value) + "\" is not a whole number of days from 1 to " +
                            std::to_string(MaxHistoryDays) + "; using " + std::to_string(settings.historyDays) + kept);
    } else if (key == "history-day-limit") {
      valid = ParseWholeNumber(value, 1, MaxHistoryDayLimit, &settings.historyDayLimit);
      if (!valid)
        problems->push_back(where + "history-day-limit: \"" + Shown(value) + "\" is not a whole number of MB from 1 to " +
                            std::to_string(MaxHistoryDayLimit) + "; using " + std::to_string(settings.historyDayLimit) +
                            kept);
    } else if (key == "seats") {
      valid = ParseWholeNumber(value, 1, MaxSeats, &settings.seats);
      if (!valid)
        problems->push_back(where + "seats: \"" + Shown(value) + "\" is not a whole number of seats from 1 to " +
                            std::to_string(MaxSeats) + "; " +
                            (settings.seats ? "using " + std::to_string(settings.seats) + kept : "seats not known"));
    } else {
      problems->push_back(where + "unknown key \"" + Shown(key) + "\"; ignored");
      continue;
    }
    if (!valid) continue;
    if (earlier != fromLine.end())
      problems->push_back(where + key + " also given on line " + std::to_string(earlier->second) + "; using this line");
    fromLine[key] = number;
  }
  return settings;
}

Settings ReadSettingsFile(const std::string& path, std::vector<std::string>* problems) {
  std::ifstream file(path.c_str(), std::ios::binary);
  if (!file) {
    const int error = errno;
    // A missing file is silent, because every setting has a default.
    if (error == ENOENT) return DefaultSettings();
    problems->push_back(path + ": cannot be read (" + std::strerror(error) + "); using the defaults");
    return DefaultSettings();
  }
  std::ostringstream text;
  text << file.rdbuf();
  // A read error partway through discards what was read and falls back to the defaults.
  if (file.bad()) {
    problems->push_back(path + ": cannot be read; using the defaults");
    return DefaultSettings();
  }
  const size_t slash = path.find_last_of("/\\");
  // Problem lines name only the part after the last slash or backslash.
  return ParseSettings(text.str(), slash == std::string::npos ? path : path.substr(slash + 1), problems);
}
