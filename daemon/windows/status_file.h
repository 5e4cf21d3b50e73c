// The table on demand: the service keeps `status` in its ProgramData folder
// and `--status` prints it. The file `running` beside it, which the server
// holds open unshared and which goes with its last handle, tells a running
// server from a file that a killed one left behind: only the service and
// Administrators can create files there, unlike a named object.
#pragma once

#include <string>

#include "daemon/common/status_writer.h"

const wchar_t StatusFolderName[] = L"Torvane License Manager";
const wchar_t StatusFileName[] = L"status";
const wchar_t RunningFileName[] = L"running";

// The ProgramData folder's Torvane License Manager (empty when unknown).
std::wstring StatusFolder();
// Its history subfolder, in the ANSI code page the history's files are
// opened with (empty when unknown or not expressible).
std::string HistoryFolder();

// Writes the file whole into a new file, then replaces the old one with it in
// one step, so that a reader sees one or the other. A reader that opened the
// file without sharing its deletion blocks the replace: the text then goes to
// a fresh name beside it (status.N), and one event says so until a replace
// works again.
bool ReplaceStatusFile(const std::wstring& folder, const std::string& text);

// The newest of `status` and its fresh names (the plain name when none is there).
std::wstring NewestStatusFile(const std::wstring& folder);
// Removes `status`, its fresh names and the half-written one.
void RemoveStatusFiles(const std::wstring& folder);
// True for a junction, a symbolic link or any other reparse point.
bool IsLink(const std::wstring& path);

// Server side: creates the folder if needed (its ACL comes from --install)
// and takes `running`. On failure *problem says why.
bool OpenStatusFolder(const std::wstring& folder, std::string* problem);
// Writes the file at once, then whenever marked, at most every StatusWriteIntervalMs.
void StartStatusWriter();
// Stops the writer and removes the file.
void StopStatusWriter();

// Tests count the writes; null restores ReplaceStatusFile.
typedef bool (*StatusWrite)(const std::wstring& folder, const std::string& text);
void SetStatusWrite(StatusWrite write);

// `--status`: 0 with *text (fit for a terminal), 3 when no server runs, 4
// when its file cannot be read; *text then says why.
int ReadServerStatus(const std::wstring& folder, std::string* text);
// Prints what ReadServerStatus gives: the text, or why on standard error.
int PrintServerStatus(const std::wstring& folder);
