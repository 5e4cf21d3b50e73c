/*
 * Turns the status file's bytes into `--status` output: 4 when larger than MaxStatusTextBytes,
 * else 0 with SafeStatusText's text.
 */
#include "daemon/windows/status_read.h"

#include "daemon/common/status_text.h"

int StatusFromFileText(const std::string& raw, const std::string& folder, std::string* text) {
  if (static_cast<long long>(raw.size()) > MaxStatusTextBytes) {
    *text = "A server is running (" + folder + "), but its status file is larger than a status file can be.\n";
    return 4;
  }
  *text = SafeStatusText(raw);
  return 0;
}
