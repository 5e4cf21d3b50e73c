// The settings file that both unattended editions read at start: one
// "key = value" per line, '#' starts a comment. A key that is unknown or a
// value that is not fit gives one line saying which and why, and that key
// keeps its default; the server starts either way.
#pragma once

#include <string>
#include <vector>

// One address the page listens on: a numeric IPv4 or IPv6 address (written
// [addr]:port for IPv6) and a port, served over HTTPS when written
// https://address:port.
struct ListenAddress {
  std::string address;  // without brackets, e.g. "127.0.0.1" or "::1"
  unsigned short port;
  bool ipv6;
  bool loopback;        // 127.0.0.0/8 or ::1: reachable from this machine only
  bool https;
};

struct Settings {
  // Where the status page listens; empty: "off", no page.
  std::vector<ListenAddress> webListen;
  // The file holding the page's access token; empty: none given.
  std::string webTokenFile;
  // The site's own certificate chain and its key (PEM) for the https://
  // addresses; empty: the certificate the server makes.
  std::string webTlsCertFile;
  std::string webTlsKeyFile;
  // How many days of usage history are kept.
  long historyDays;
  // MB past which a day's history is counted by the minute, not kept line by line.
  long historyDayLimit;
  // The workstations the site is licensed for, 1 to MaxSeats; 0: not known.
  long seats;
};

const unsigned short DefaultWebPort = 55580;
const long DefaultHistoryDays = 400;
const long MaxHistoryDays = 36500;
const long DefaultHistoryDayLimit = 256;
// Below the largest day file the history reads (1 GiB).
const long MaxHistoryDayLimit = 1000;

// 127.0.0.1:55580 and [::1]:55580, no token file, 400 days.
Settings DefaultSettings();

// The settings in text; each problem appends one line to *problems, e.g.
// "trvlicman.conf line 3: unknown key \"colour\"; ignored".
Settings ParseSettings(const std::string& text, const std::string& fileName, std::vector<std::string>* problems);

// One "address:port" or "[address]:port", either after "https://"; false
// when it is not one.
bool ParseListenAddress(const std::string& text, ListenAddress* address);
// True when every address is loopback (also for none).
bool AllLoopback(const std::vector<ListenAddress>& addresses);
// True when any address is served over HTTPS.
bool AnyHttps(const std::vector<ListenAddress>& addresses);
// "127.0.0.1:55580 https://[::1]:55580", as the file writes it; "off" for none.
std::string ListenText(const std::vector<ListenAddress>& addresses);

// Reads the file at path. A file that does not exist gives the defaults
// without a problem; one that cannot be read, the defaults and one problem.
Settings ReadSettingsFile(const std::string& path, std::vector<std::string>* problems);
