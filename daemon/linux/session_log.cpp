#include "daemon/linux/session_log.h"

#include <chrono>

#include "daemon/common/refusal_limit.h"
#include "net/session_protocol.h"
#include "daemon/linux/log.h"
#include "daemon/linux/not_served_log.h"
#include "daemon/linux/status_file.h"
#include "table/terminal_text.h"

namespace {
std::string Who(const SessionRecord& record) {
  return "\"" + TerminalName(record.name, sizeof record.name) + "\" from " +
         TerminalName(record.addressText, sizeof record.addressText) + ", session " +
         std::to_string(record.sessionId);
}

std::string Why(SessionEnd why) {
  switch (why) {
    case SessionEnd::ExitMessage:
      return "exit message";
    case SessionEnd::ConnectionClosed:
      return "connection closed";
    case SessionEnd::Silence:
      return std::to_string(SessionReceiveTimeoutMs / 1000) + " s of silence";
    case SessionEnd::AnswerNotSent:
      return "answer could not be sent";
    case SessionEnd::OutOfMemory:
      return "out of memory";
  }
  return "";
}

void Joined(const SessionRecord& record, int32_t connected) {
  LogLine(LogPriority::Info, JoinedText(record, connected));
  MarkStatusChanged();
}

void Ended(const SessionRecord& record, SessionEnd why, int32_t connected) {
  const bool normal = why == SessionEnd::ExitMessage || why == SessionEnd::ConnectionClosed;
  LogLine(normal ? LogPriority::Info : LogPriority::Warning, EndedText(record, why, connected));
  MarkStatusChanged();
}

void Refused(const SessionRecord& record) {
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const unsigned long count = NoteRefusal(TerminalName(record.addressText, sizeof record.addressText), now);
  if (count > 0) LogLine(LogPriority::Warning, RefusedText(record, count));
}
}  // namespace

const SessionEvents HeadlessSessionEvents = {Joined, Ended, Refused, LogNotServed};

std::string JoinedText(const SessionRecord& record, int32_t connected) {
  return "Joined: " + Who(record) + "; " + std::to_string(connected) + " connected";
}

std::string EndedText(const SessionRecord& record, SessionEnd why, int32_t connected) {
  return "Left: " + Who(record) + " (" + Why(why) + "); " + std::to_string(connected) + " connected";
}

std::string RefusedText(const SessionRecord& record, unsigned long count) {
  const std::string from = TerminalName(record.addressText, sizeof record.addressText);
  if (count <= 1) return "Refused a join of another protocol version from " + from;
  return "Refused " + std::to_string(count) + " joins of another protocol version from " + from +
         " since the last line for it";
}
