// The history's files: one per UTC day ("2026-03-29.log"), only ever
// appended to, so that a crash can only leave a torn last line.
#pragma once

#include <string>
#include <vector>

const char HistoryFileSuffix[] = ".log";

// "YYYY-MM-DD" of a time in seconds since 1970, in UTC.
std::string UtcDay(long long time);
std::string HistoryFileName(long long time);

// The day files in the folder, oldest first (their names sort by date).
std::vector<std::string> ListHistoryFiles(const std::string& folder);
// False, with the reason, when the folder is there but cannot be listed (a
// folder of another user's): ListHistoryFiles would find nothing, as if no
// history existed. A missing folder is readable: no history yet.
bool HistoryFolderReadable(const std::string& folder, std::string* reason);
// Creates the folder and its parents where missing.
bool MakeHistoryFolder(const std::string& folder, std::string* problem);
bool ReadWholeFile(const std::string& path, std::string* text);
// Cuts whatever follows the last line end: a line that a crash tore.
bool CutTornTail(const std::string& path, std::string* problem);
// Removes the day files older than the day `oldestKept` ("YYYY-MM-DD").
void RemoveHistoryFilesBefore(const std::string& folder, const std::string& oldestKept);

// A day file open for appending.
struct AppendFile {
  int descriptor;
  long long size;  // what was written whole so far
  bool torn;       // a write tore a line and it could not be cut off
};
bool OpenAppendFile(const std::string& path, AppendFile* file, std::string* problem);
// Writes the text whole or, as far as it can, not at all: a short write is cut
// off again, so that the next line does not join a torn one.
bool AppendText(AppendFile* file, const std::string& text, std::string* problem);
bool SyncAppendFile(AppendFile* file);
void CloseAppendFile(AppendFile* file);
