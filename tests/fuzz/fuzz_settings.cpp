// Any settings file: every value the server takes is within its range, an
// address it listens on is one it can name again, and each problem is one
// line of printable text (a value cannot forge or break a log line).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "daemon/common/settings.h"

namespace {
void Fail(const char* why) {
  std::fprintf(stderr, "settings: %s\n", why);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const Settings settings = ParseSettings(text, "trvlicman.conf", &problems);
  if (settings.historyDays < 1 || settings.historyDays > MaxHistoryDays) Fail("history-days out of range");
  if (settings.historyDayLimit < 1 || settings.historyDayLimit > MaxHistoryDayLimit) Fail("history-day-limit out of range");
  for (const ListenAddress& address : settings.webListen) {
    ListenAddress again;
    if (address.port == 0) Fail("port 0");
    if (!ParseListenAddress(ListenText({address}), &again) || again.address != address.address ||
        again.port != address.port || again.ipv6 != address.ipv6 || again.loopback != address.loopback)
      Fail("a listen address that does not read back");
  }
  const std::string& token = settings.webTokenFile;
  if (!token.empty() && token[0] != '/' && token[0] != '\\' && !(token.size() >= 3 && token[1] == ':'))
    Fail("a token file that is not an absolute path");
  for (const std::string& problem : problems) {
    for (unsigned char c : problem)
      if (c < 0x20 || c >= 0x7F) Fail("a problem line with a control or a byte that is not ASCII");
  }
  return 0;
}
