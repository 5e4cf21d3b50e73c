// The table on demand: the server keeps a status file with the connected
// systems and the admitted count, and `--status` prints it. The server holds
// a lock on the file's directory for as long as it runs, which tells a
// running server from a file that a killed one left behind.
#pragma once

#include <string>
#include <vector>

#include "daemon/common/status_text.h"

// Where this process would keep its status file: $RUNTIME_DIRECTORY (its
// first entry) under systemd, else a folder in $XDG_RUNTIME_DIR, else a folder
// of this user's own under /tmp. Empty texts count as unset.
std::string StatusDirectory(const char* runtimeDirectory, const char* xdgRuntimeDir, unsigned long uid);

// Where `--status` looks: where a server run by systemd writes, then where one
// run by this user writes; each once.
std::vector<std::string> StatusLookupDirectories(const char* runtimeDirectory, const char* xdgRuntimeDir,
                                                 unsigned long uid);

const char SystemdStatusDirectory[] = "/run/trvlicman";
const char StatusFileName[] = "status";

// Server side. Creates or checks the directory (mode 0700 where this process
// creates it; a folder under /tmp must be this user's own and writable by it
// alone) and takes its lock. On failure *problem says why.
bool OpenStatusDirectory(const std::string& directory, std::string* problem);
// Writes the file at once, then whenever marked, at most every StatusWriteIntervalMs.
void StartStatusWriter();
// Cheap; called under MessageGate after each change of the table.
void MarkStatusChanged();
// Stops the writer and removes the file.
void StopStatusWriter();

const unsigned StatusWriteIntervalMs = 250;

// `--status`: prints the file of a running server to standard output, or says
// on standard error that none runs. Returns the exit code (0, or 3 for none).
int PrintServerStatus(const std::vector<std::string>& directories);
