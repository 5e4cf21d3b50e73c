#include "daemon/common/status_text.h"

#include "daemon/common/terminal_text.h"
#include "net/session_protocol.h"
#include "shell/admitted_count_line.h"
#include "table/connected_systems.h"

std::string StatusText() {
  std::string text = TerminalText(ConnectedSystemsHeading);
  TakeMessageGate();
  for (int32_t i = 0; i < ConnectedSystemsTable.count; ++i) {
    const SessionRecord& record = ConnectedSystemsTable.records[i];
    text += TerminalName(record.name, sizeof record.name);
    text += "  (";
    text += TerminalName(record.addressText, sizeof record.addressText);
    text += ")\n\n";
  }
  const int32_t admitted = AdmittedCount.load();
  ReleaseMessageGate();
  clsString* line = AdmittedCountLine(admitted);
  std::string count = line->Text();
  delete line;
  text += count.substr(count.find_first_not_of(' ')) + "\n";
  return text;
}
