// The socket layer's messages during a start: until the start is over they
// wait here to join the failure's report; afterwards (the responder's
// receive errors) each is reported on its own. The responder thread may
// show one at any time.
#pragma once

#include <string>

// True when line was kept for the start; false: the edition reports it now.
bool KeepStartError(const std::string& line);
// Each start (the first, and each take-over) gathers its own messages.
void BeginStart();
// The messages gathered so far, joined by "; "; with last set, the start is over.
std::string TakeStartErrors(bool last);
// The information pane's text on one line, shown safely.
std::string WithoutLineEnds(const char* paneText);
