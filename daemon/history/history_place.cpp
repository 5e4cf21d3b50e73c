#include "daemon/history/history_place.h"

#include "daemon/history/history_files.h"

std::string OwnHistoryFolder(const char* stateDirectory, const char* xdgStateHome, const char* home) {
  // systemd may list several folders, separated by ':'; ours is the only one.
  if (stateDirectory && *stateDirectory) return std::string(stateDirectory).substr(0, std::string(stateDirectory).find(':'));
  // Only an absolute $XDG_STATE_HOME counts.
  if (xdgStateHome && xdgStateHome[0] == '/') return std::string(xdgStateHome) + "/trvlicman";
  if (home && home[0] == '/') return std::string(home) + "/.local/state/trvlicman";
  return std::string();
}

std::string ReportHistoryFolder(const char* stateDirectory, const char* xdgStateHome, const char* home) {
  const std::string own = OwnHistoryFolder(stateDirectory, xdgStateHome, home);
  if (!own.empty() && !ListHistoryFiles(own).empty()) return own;
  return ServiceHistoryFolder;
}
