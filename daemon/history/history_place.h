// Where the usage history lives.
#pragma once

#include <string>

// The server's folder: systemd's StateDirectory when it runs as the
// service, else $XDG_STATE_HOME/trvlicman (~/.local/state/trvlicman).
// Empty when none can be named.
std::string OwnHistoryFolder(const char* stateDirectory, const char* xdgStateHome, const char* home);
// The folder --report reads: the own one when it holds a history, else the service's.
std::string ReportHistoryFolder(const char* stateDirectory, const char* xdgStateHome, const char* home);

const char ServiceHistoryFolder[] = "/var/lib/trvlicman";
