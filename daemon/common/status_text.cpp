/*
 * Builds the status text in two steps so that the gate is held only to copy. TakeStatusSnapshot
 * copies names, addresses and the admitted count into one flat string. RenderStatusText then turns
 * that snapshot into escaped terminal text without the gate. StatusText adds the line set by
 * SetStatusNote, and SafeStatusText escapes text read back from a file.
 */
#include "daemon/common/status_text.h"

#include <mutex>

#include "daemon/common/standby.h"
#include "net/session_protocol.h"
#include "shell/admitted_count_line.h"
#include "table/admitted_count.h"
#include "table/connected_systems.h"
#include "daemon/common/terminal_text.h"
#include "daemon/common/held_gate.h"
#include "daemon/common/utf8.h"

namespace {
// Writes \x and two upper-case hex digits of the low byte; callers pass a byte or a code point
// below 0xA0.
void AppendEscaped(std::string& out, unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[(value >> 4) & 15];
  out += digits[value & 15];
}

}  // namespace

StatusSnapshot TakeStatusSnapshot() {
  StatusSnapshot snapshot;
  snapshot.standby = StandbyStatusText();
  // While standing by there is no table to show, only the standby line.
  if (!snapshot.standby.empty()) return snapshot;
  // One byte past StatusNameBytes lets ShortTerminalName tell that the name was longer and add the
  // mark.
  const size_t copied = StatusNameBytes + 1;
  HeldGate gate;
  const int32_t count = ConnectedSystemsTable.count;
  // Reserves each record's most (name, address and two NULs) so that the copy under the gate does
  // not reallocate.
  snapshot.records.reserve(static_cast<size_t>(count) * (copied + sizeof(SessionRecord::addressText) + 2));
  for (int32_t i = 0; i < count; ++i) {
    const SessionRecord& record = ConnectedSystemsTable.records[i];
    size_t length = 0;
    while (length < copied && length < sizeof record.name && record.name[length]) ++length;
    snapshot.records.append(record.name, length);
    snapshot.records += '\0';
    length = 0;
    while (length < sizeof record.addressText && record.addressText[length]) ++length;
    snapshot.records.append(record.addressText, length);
    snapshot.records += '\0';
  }
  snapshot.admitted = AdmittedCount.load();
  return snapshot;
}

std::string RenderStatusText(const StatusSnapshot& snapshot) {
  if (!snapshot.standby.empty()) return snapshot.standby;
  std::string text = TerminalText(ConnectedSystemsHeading);
  const std::string& records = snapshot.records;
  for (size_t at = 0; at < records.size();) {
    const char* name = records.c_str() + at;
    // Every record is name, NUL, address, NUL, so each find lands within records; at then moves
    // past both fields and both NULs.
    const size_t nameLength = records.find('\0', at) - at;
    const char* address = name + nameLength + 1;
    const size_t addressLength = records.find('\0', at + nameLength + 1) - (at + nameLength + 1);
    text += ShortTerminalName(name, nameLength, StatusNameBytes);
    text += "  (";
    text += TerminalName(address, addressLength);
    text += ")\n\n";
    at += nameLength + addressLength + 2;
  }
  // The returned object is this function's to delete; if Text throws, the catch deletes it before
  // passing the exception on.
  clsString* line = AdmittedCountLine(snapshot.admitted);
  std::string count;
  try {
    count = line->Text();
  } catch (...) {
    delete line;
    throw;
  }
  delete line;
  // Leading spaces of the count line are dropped.
  text += count.substr(count.find_first_not_of(' ')) + "\n";
  return text;
}

namespace {
std::mutex NoteMutex;
std::string Note;
}  // namespace

void SetStatusNote(const std::string& line) {
  std::lock_guard<std::mutex> hold(NoteMutex);
  Note = line;
}

std::string StatusText() {
  std::string text = RenderStatusText(TakeStatusSnapshot());
  std::lock_guard<std::mutex> hold(NoteMutex);
  if (!Note.empty()) text += Note + "\n";
  return text;
}

std::string SafeStatusText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = Utf8Sequence(text, i, &c);
    // A byte that starts no well-formed sequence is escaped on its own, and reading resumes at the
    // next byte.
    if (length == 0) {
      AppendEscaped(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    // '\n' stays; C0, DEL and C1 are escaped, so U+0085 becomes \x85.
    if ((c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0)) {
      AppendEscaped(out, static_cast<unsigned>(c));
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}
