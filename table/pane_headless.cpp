// The headless server has no window: its terminal is the information pane.
#include <cstdio>

#include "table/admitted_count.h"
#include "table/connected_systems.h"
#include "table/terminal_text.h"

void ShowConnectedSystems(const clsString& entries) {
  clsString pane(ConnectedSystemsHeading);
  pane.Append(entries);
  std::string shown = TerminalText(pane.Text());
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fprintf(stdout, "Admitted sessions: %d\n\n", static_cast<int>(AdmittedCount.load()));
  std::fflush(stdout);
}
