/*
 * Counts each unserved connection and logs a warning only when the counter hands back a line.
 */
#include "daemon/linux/not_served_log.h"

#include "daemon/common/session_counts.h"
#include "daemon/linux/log.h"

void LogNotServed(NotServed why) {
  CountNotServed();
  // An empty line means the counter keeps this one for a later summary.
  const std::string line = CountNotServed(why, std::chrono::steady_clock::now());
  if (!line.empty()) LogLine(LogPriority::Warning, line);
}

void LogNotServedRemainder() {
  const std::string line = NotServedRemainder();
  if (!line.empty()) LogLine(LogPriority::Warning, line);
}
