#include "daemon/linux/session_log.h"

#include "daemon/linux/log.h"
#include "daemon/linux/status_file.h"

namespace {
void Joined(const SessionRecord& record, int32_t connected) {
  LogLine(LogPriority::Info, JoinedText(record, connected));
  MarkStatusChanged();
}

void Ended(const SessionRecord& record, SessionEnd why, int32_t connected) {
  LogLine(IsNormalEnd(why) ? LogPriority::Info : LogPriority::Warning, EndedText(record, why, connected));
  MarkStatusChanged();
}

void Refused(const SessionRecord& record) { LogLine(LogPriority::Warning, RefusedText(record)); }
}  // namespace

const SessionEvents HeadlessSessionEvents = {Joined, Ended, Refused};
