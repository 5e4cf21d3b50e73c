// The table on demand: the server keeps a status file with the connected
// systems and the admitted count, and `--status` prints it.
//
// Every file operation of the server goes through the directory it opened
// once, so that a folder swapped for a link afterwards leads nowhere. The
// server tells that it runs by a write lock on each status file it
// publishes; readers only ask for that lock (they take none), and trust a
// file only in a directory whose owner alone can write it, owned by the same
// user and writable by no one else. Two servers of one user exclude each
// other by a lock file that only that user can open.
#pragma once

#include <string>
#include <vector>

#include "daemon/common/status_text.h"
#include "daemon/common/status_writer.h"

// Where this process would keep its status file: $RUNTIME_DIRECTORY (its
// first entry) under systemd, else a folder in xdgRuntimeDir, else a folder
// of this user's own under /tmp. Empty texts count as unset. Pass
// PrivateRuntimeDir(getenv("XDG_RUNTIME_DIR")) as xdgRuntimeDir.
std::string StatusDirectory(const char* runtimeDirectory, const char* xdgRuntimeDir, unsigned long uid);

// Where `--status` looks: where a server run by systemd writes, then where one
// run by this user writes; each once. (It also looks for the folders of
// OpenStatusDirectory's fallback.)
std::vector<std::string> StatusLookupDirectories(const char* runtimeDirectory, const char* xdgRuntimeDir,
                                                 unsigned long uid);

// xdgRuntimeDir when it is a directory (not a link) of this user's own that
// no one else can write, else null: `su` keeps the caller's variable, and a
// folder in another user's directory can be swapped under the server.
const char* PrivateRuntimeDir(const char* xdgRuntimeDir);

const char SystemdStatusDirectory[] = "/run/trvlicman";
const char StatusFileName[] = "status";
// The largest status file `--status` shows: any table the server can hold fits.
const long long MaxStatusFileBytes = MaxStatusTextBytes;

// Server side. Creates or opens the directory (mode 0700 where it creates it;
// it must be a directory of this user's own that only this user can write)
// and takes the lock file inside it. With mayFallBack, a directory that is
// not fit (another user's, writable by others, a link) gives way to a
// private folder /tmp/trvlicman-UID.XXXXXX (one that a server left without
// its stop, or a fresh one), with a warning in the log. On failure *problem
// says why.
bool OpenStatusDirectory(const std::string& directory, bool mayFallBack, std::string* problem);
// Writes the file at once, then whenever marked, at most every
// StatusWriteIntervalMs. A writer that cannot start, or a text that finds no
// memory, is logged; the server goes on without a fresh status.
void StartStatusWriter();
// Stops the writer and removes the file.
void StopStatusWriter();

// `--status`: prints the file of a running server to standard output, its
// controls escaped, or says on standard error that none runs (exit 3) or
// that what it found is not to be trusted or cannot be read (exit 4).
// Returns the exit code.
int PrintServerStatus(const std::vector<std::string>& directories);
