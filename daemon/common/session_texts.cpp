/*
 * Builds the log and event texts for joins, leaves and refusals from a SessionRecord. Name and
 * address pass through TerminalName together with the size of their fields. Each end reason gets a
 * phrase, and the silence phrase is taken from the receive timeout in whole seconds.
 */
#include "daemon/common/session_texts.h"

#include "daemon/common/terminal_text.h"
#include "net/session_protocol.h"

namespace {
std::string Who(const SessionRecord& record) {
  return "\"" + ShownName(record) + "\" from " + ShownAddress(record) + ", session " +
         std::to_string(record.sessionId);
}
}  // namespace

std::string ShownName(const SessionRecord& record) { return TerminalName(record.name, sizeof record.name); }

std::string ShownAddress(const SessionRecord& record) {
  return TerminalName(record.addressText, sizeof record.addressText);
}

std::string EndReasonText(SessionEnd why) {
  switch (why) {
    case SessionEnd::ExitMessage:
      return "exit message";
    case SessionEnd::ConnectionClosed:
      return "connection closed";
    case SessionEnd::Silence:
      // Integer division, so a timeout of 30500 ms reads "30 s".
      return std::to_string(SessionReceiveTimeoutMs / 1000) + " s of silence";
    case SessionEnd::AnswerNotSent:
      return "answer could not be sent";
    case SessionEnd::OutOfMemory:
      return "out of memory";
    case SessionEnd::ServerStandsBy:
      return "the server stands by for another one";
  }
  // Reached only for a value that is none of the listed enumerators.
  return "";
}

bool IsNormalEnd(SessionEnd why) { return why == SessionEnd::ExitMessage || why == SessionEnd::ConnectionClosed; }

std::string JoinedText(const SessionRecord& record, int32_t connected) {
  return "Joined: " + Who(record) + "; " + std::to_string(connected) + " connected";
}

std::string EndedText(const SessionRecord& record, SessionEnd why, int32_t connected) {
  return "Left: " + Who(record) + " (" + EndReasonText(why) + "); " + std::to_string(connected) + " connected";
}

std::string RefusedText(const SessionRecord& record, unsigned long count) {
  return RefusedText(ShownAddress(record), count);
}

std::string RefusedText(const std::string& shownAddress, unsigned long count) {
  // A count of 0 or 1 gives the single-refusal wording; a count of 4 gives "Refused 4 joins …
  // since the last line for it".
  if (count <= 1) return "Refused a join of another protocol version from " + shownAddress;
  return "Refused " + std::to_string(count) + " joins of another protocol version from " + shownAddress +
         " since the last line for it";
}
