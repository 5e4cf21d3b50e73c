#include "daemon/linux/session_log.h"

#include <chrono>

#include "daemon/common/refusal_limit.h"
#include "daemon/common/session_counts.h"
#include "daemon/common/session_texts.h"
#include "daemon/common/terminal_text.h"
#include "daemon/linux/log.h"
#include "daemon/linux/not_served_log.h"
#include "daemon/linux/status_file.h"

namespace {
void Joined(const SessionRecord& record, int32_t connected) {
  CountJoined(record.sessionId, connected, std::time(nullptr));
  LogLine(LogPriority::Info, JoinedText(record, connected));
  MarkStatusChanged();
}

void Ended(const SessionRecord& record, SessionEnd why, int32_t connected) {
  CountEnded(record.sessionId, why);
  LogLine(IsNormalEnd(why) ? LogPriority::Info : LogPriority::Warning, EndedText(record, why, connected));
  MarkStatusChanged();
}

void Refused(const SessionRecord& record) {
  CountRefusedJoin();
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const unsigned long count = NoteRefusal(TerminalName(record.addressText, sizeof record.addressText), now);
  if (count > 0) LogLine(LogPriority::Warning, RefusedText(record, count));
}
}  // namespace

const SessionEvents HeadlessSessionEvents = {Joined, Ended, Refused, LogNotServed};
