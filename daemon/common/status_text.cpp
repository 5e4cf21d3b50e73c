#include "daemon/common/status_text.h"

#include "daemon/common/standby.h"
#include "net/session_protocol.h"
#include "shell/admitted_count_line.h"
#include "table/admitted_count.h"
#include "table/connected_systems.h"
#include "daemon/common/terminal_text.h"

namespace {
// Releases the gate however the copying under it ends.
struct HeldGate {
  HeldGate() { TakeMessageGate(); }
  ~HeldGate() { ReleaseMessageGate(); }
  HeldGate(const HeldGate&) = delete;
  HeldGate& operator=(const HeldGate&) = delete;
};

void AppendEscaped(std::string& out, unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[(value >> 4) & 15];
  out += digits[value & 15];
}

// Length of the well-formed UTF-8 sequence at text[i] and its code point; 0
// when the bytes there are not one.
size_t Utf8Sequence(const std::string& text, size_t i, char32_t* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  char32_t value = 0, least = 0;
  if (lead < 0x80) return *codePoint = lead, 1;
  if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, least = 0x10000;
  else return 0;
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}
}  // namespace

StatusSnapshot TakeStatusSnapshot() {
  StatusSnapshot snapshot;
  snapshot.standby = StandbyStatusText();
  if (!snapshot.standby.empty()) return snapshot;
  const size_t copied = StatusNameBytes + 1;
  HeldGate gate;
  const int32_t count = ConnectedSystemsTable.count;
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
    const size_t nameLength = records.find('\0', at) - at;
    const char* address = name + nameLength + 1;
    const size_t addressLength = records.find('\0', at + nameLength + 1) - (at + nameLength + 1);
    text += ShortTerminalName(name, nameLength, StatusNameBytes);
    text += "  (";
    text += TerminalName(address, addressLength);
    text += ")\n\n";
    at += nameLength + addressLength + 2;
  }
  clsString* line = AdmittedCountLine(snapshot.admitted);
  std::string count;
  try {
    count = line->Text();
  } catch (...) {
    delete line;
    throw;
  }
  delete line;
  text += count.substr(count.find_first_not_of(' ')) + "\n";
  return text;
}

std::string StatusText() { return RenderStatusText(TakeStatusSnapshot()); }

std::string SafeStatusText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = Utf8Sequence(text, i, &c);
    if (length == 0) {
      AppendEscaped(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if ((c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0)) {
      AppendEscaped(out, static_cast<unsigned>(c));
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}
