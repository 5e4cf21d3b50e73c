// The table on demand: the service keeps `status` in its ProgramData folder
// and `--status` prints it. A named mutex that the server holds while it runs
// tells a running server from a file that a killed one left behind.
#pragma once

#include <string>

#include "daemon/common/status_writer.h"

const wchar_t StatusFolderName[] = L"Torvane License Manager";
const wchar_t StatusFileName[] = L"status";
const wchar_t ServerRunningMutexName[] = L"Global\\TorvaneLicenseManagerRunning";

// The ProgramData folder's Torvane License Manager (empty when unknown).
std::wstring StatusFolder();
// Its history subfolder, in the ANSI code page the history's files are
// opened with (empty when unknown or not expressible).
std::string HistoryFolder();

// Writes the file whole into a new file, then replaces the old one with it in
// one step, so that a reader sees one or the other.
bool ReplaceStatusFile(const std::wstring& folder, const std::string& text);

// Server side: creates the folder if needed (its ACL comes from --install)
// and opens the mutex. On failure *problem says why.
bool OpenStatusFolder(const std::wstring& folder, std::string* problem);
// Writes the file at once, then whenever marked, at most every StatusWriteIntervalMs.
void StartStatusWriter();
// Stops the writer and removes the file.
void StopStatusWriter();

// Tests count the writes; null restores ReplaceStatusFile.
typedef bool (*StatusWrite)(const std::wstring& folder, const std::string& text);
void SetStatusWrite(StatusWrite write);

// `--status`: 0 after printing, 3 when no server runs, 4 when its file cannot be read.
int PrintServerStatus(const std::wstring& folder);
