// The history's files: one per UTC day ("2026-03-29.log"), only ever
// appended to, so that a crash can only leave a torn last line.
#pragma once

#include <functional>
#include <string>
#include <vector>

const char HistoryFileSuffix[] = ".log";
const char SummarySuffix[] = ".sum";
// A day file longer than this is not read back (a sparse or foreign file):
// far more than a day of sessions can write.
const long long MaxHistoryFileBytes = 1LL << 30;

// Anything in the folder with a history name that is not a plain file (a
// folder, a link, a FIFO, a device) is skipped, and named once through this:
// the server's log, --report's error output.
typedef void (*HistoryFilesWarning)(const std::string& line);
void SetHistoryFilesWarning(HistoryFilesWarning warn);

// "YYYY-MM-DD" of a time in seconds since 1970, in UTC.
std::string UtcDay(long long time);
// UTC midnight that begins the day of a time in seconds since 1970.
inline long long UtcDayStart(long long time) { return time - ((time % 86400) + 86400) % 86400; }
std::string HistoryFileName(long long time);
// UTC midnight of a day file's day, from its name ("YYYY-MM-DD...").
long long DayStartOf(const std::string& fileName);

// The day files in the folder, oldest first (their names sort by date); only
// plain files.
std::vector<std::string> ListHistoryFiles(const std::string& folder);
// The same for the summaries ("YYYY-MM-DD.sum").
std::vector<std::string> ListSummaryFiles(const std::string& folder);
// The size of a plain file; -1 for anything else or nothing.
long long PlainFileSize(const std::string& path);
// False, with the reason, when the folder is there but cannot be listed (a
// folder of another user's): ListHistoryFiles would find nothing, as if no
// history existed. A missing folder is readable: no history yet.
bool HistoryFolderReadable(const std::string& folder, std::string* reason);
// Creates the folder and its parents where missing.
bool MakeHistoryFolder(const std::string& folder, std::string* problem);
// Reads a plain file, never through a link, up to MaxHistoryFileBytes.
bool ReadWholeFile(const std::string& path, std::string* text);
// The same file's bytes handed over a piece at a time, for files read once.
bool ReadFileInPieces(const std::string& path, const std::function<void(const char*, size_t)>& piece);
// Replaces the file with the text, written aside and renamed over it.
bool ReplaceFileWith(const std::string& path, const std::string& text, std::string* problem);
// Cuts whatever follows the last line end: a line that a crash tore.
bool CutTornTail(const std::string& path, std::string* problem);
// Removes the day files and summaries older than the day `oldestKept`
// ("YYYY-MM-DD"), with the summaries of days whose file is gone.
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
