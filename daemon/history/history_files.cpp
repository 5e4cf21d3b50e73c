/*
 * Keeps the history's day files and summaries on disk, with POSIX or Windows primitives chosen at
 * compile time beneath the same functions. Every open goes through OpenPlainFile, which refuses
 * links, folders, FIFOs and devices on the open descriptor and names each refused or oversized
 * path once through the warning set by SetHistoryFilesWarning, under one mutex. Readers list names
 * with ListNames and then read a file whole or in pieces, capped at MaxHistoryFileBytes. The
 * writer carries AppendFile.size and torn from one AppendText call to the next, so a failed write
 * is cut back or fenced off with a line end.
 */
#include "daemon/history/history_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <vector>
#include <stdexcept>
#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
const int BinaryFlag = _O_BINARY;
int WriteFile(int fd, const char* data, size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
bool CutFile(int fd, long long size) { return _chsize_s(fd, size) == 0; }
bool SyncFile(int fd) { return _commit(fd) == 0; }
void CloseFile(int fd) { _close(fd); }
bool MakeOneFolder(const char* path) { return _mkdir(path) == 0 || errno == EEXIST; }
#else
// An EEXIST from mkdir counts as success, so a folder that already exists does not fail
// MakeHistoryFolder.
long WriteFile(int fd, const char* data, size_t size) { return static_cast<long>(write(fd, data, size)); }
bool CutFile(int fd, long long size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }
bool SyncFile(int fd) { return fdatasync(fd) == 0; }
void CloseFile(int fd) { close(fd); }
bool MakeOneFolder(const char* path) { return mkdir(path, 0755) == 0 || errno == EEXIST; }
#endif

// Only the shape is checked: digits, dashes at index 4 and 7, then the suffix. Month and day are
// not range-checked, so "9999-99-99" followed by the suffix passes.
bool IsHistoryFileName(const std::string& name) {
  // YYYY-MM-DD.log
  if (name.size() != 10 + std::strlen(HistoryFileSuffix) || name.compare(10, std::string::npos, HistoryFileSuffix) != 0)
    return false;
  for (size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

std::string ErrorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// SkippedMutex guards both SkippedPaths and SkipWarning, so a warning being set and a path being
// skipped at once do not race.
std::mutex SkippedMutex;
std::set<std::string> SkippedPaths;
HistoryFilesWarning SkipWarning = nullptr;

// Named once: the folder is listed every time the history is read.
void Skipped(const std::string& path, const std::string& why) {
  std::lock_guard<std::mutex> lock(SkippedMutex);
  if (!SkipWarning || !SkippedPaths.insert(path).second) return;  // named once someone listens
  SkipWarning("Usage history: skipped " + path + " (" + why + ")");
}

// True only for exactly ten characters followed by the suffix, for example 14 characters for a
// four-character suffix. The ten characters themselves are checked by IsHistoryFileName.
bool HasSuffix(const std::string& name, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return name.size() == 10 + length && name.compare(10, std::string::npos, suffix) == 0;
}

// Opens a plain file only: never through a link, never waiting in the open
// of a FIFO, checked on the descriptor itself. -1 and *problem otherwise.
#ifdef _WIN32
int OpenPlainFile(const std::string& path, int flags, std::string* problem) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the attribute
  // check below can reject it. _O_EXCL maps to CREATE_NEW and _O_CREAT to OPEN_ALWAYS.
  const DWORD access = (flags & _O_WRONLY) ? GENERIC_WRITE : GENERIC_READ;
  const DWORD disposition = (flags & _O_EXCL) ? CREATE_NEW : (flags & _O_CREAT) ? OPEN_ALWAYS : OPEN_EXISTING;
  HANDLE handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A missing file maps to ENOENT so that OpenToRead stays silent about it; every other failure
    // reads as EACCES and gets named.
    errno = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    *problem = "cannot open " + path + ": error " + std::to_string(code);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) || GetFileType(handle) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
    CloseHandle(handle);
    Skipped(path, "not a plain file");
    *problem = "cannot open " + path + ": not a plain file";
    return -1;
  }
  // On success the descriptor owns the handle. Only the write and append bits are passed on, in
  // binary mode.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (flags & (_O_WRONLY | _O_APPEND)) | BinaryFlag);
  if (fd < 0) {
    CloseHandle(handle);
    *problem = "cannot open " + path;
  }
  return fd;
}
long ReadFile(int fd, char* data, size_t size) { return _read(fd, data, static_cast<unsigned>(size)); }
#else
int OpenPlainFile(const std::string& path, int flags, std::string* problem) {
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open of a FIFO from waiting.
  // fstat then checks the type on the descriptor itself, so a name swapped after listing is still
  // caught.
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    // A link (ELOOP), a folder opened for writing, a FIFO with no reader or a socket.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EOPNOTSUPP) Skipped(path, "not a plain file");
    *problem = ErrorText(("cannot open " + path).c_str());
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    Skipped(path, "not a plain file");
    *problem = "cannot open " + path + ": not a plain file";
    return -1;
  }
  // Blocking mode is restored for the reads and writes that follow.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
long ReadFile(int fd, char* data, size_t size) { return static_cast<long>(read(fd, data, size)); }
#endif

std::vector<std::string> ListNames(const std::string& folder, const char* suffix) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (!HasSuffix(name, suffix) || !IsHistoryFileName(name.substr(0, 10) + HistoryFileSuffix)) continue;
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        Skipped(folder + "/" + name, "not a plain file");
      else
        names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
#else
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (!HasSuffix(name, suffix) || !IsHistoryFileName(name.substr(0, 10) + HistoryFileSuffix)) continue;
      bool plain = entry->d_type == DT_REG;
      // Some file systems leave d_type unfilled. lstat then decides without following a link, so a
      // link to a regular file still counts as not plain.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info;
        plain = lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
      }
      if (plain)
        names.push_back(name);
      else
        Skipped(folder + "/" + name, "not a plain file");
    }
    closedir(dir);
  }
#endif
  // Zero-padded dates sort as text in date order, so the list comes out oldest first.
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

void SetHistoryFilesWarning(HistoryFilesWarning warn) {
  std::lock_guard<std::mutex> lock(SkippedMutex);
  SkipWarning = warn;
}

std::string UtcDay(long long time) {
  // Days since 1970 to a civil date (proleptic Gregorian), free of the C
  // library's gmtime and its time_t width.
  long long days = time >= 0 ? time / 86400 : (time - 86399) / 86400;
  // Traced for time 0: days 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
  // monthIndex 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970. Negative times floor
  // first: time -1 gives day -1, not 0.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", year, month, day);
  return text;
}

std::string HistoryFileName(long long time) { return UtcDay(time) + HistoryFileSuffix; }

long long DayStartOf(const std::string& fileName) {
  // YYYY-MM-DD to days since 1970.
  long long year = std::atoi(fileName.substr(0, 4).c_str());
  const long long month = std::atoi(fileName.substr(5, 2).c_str());
  const long long day = std::atoi(fileName.substr(8, 2).c_str());
  // Years begin in March, as in UtcDay. Traced for "1970-01-01": year 1969, era 4, yearOfEra 369,
  // dayOfYear 306, dayOfEra 135080, and (584388 + 135080 - 719468) * 86400 = 0. atoi reads
  // non-digits as 0.
  year -= month <= 2 ? 1 : 0;
  const long long era = year / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return (era * 146097 + dayOfEra - 719468) * 86400;
}

std::vector<std::string> ListHistoryFiles(const std::string& folder) { return ListNames(folder, HistoryFileSuffix); }

std::vector<std::string> ListSummaryFiles(const std::string& folder) { return ListNames(folder, SummarySuffix); }

// lstat, and on Windows the reparse-point attribute, describe a link itself, so a link gives -1
// even when it points at a plain file.
long long PlainFileSize(const std::string& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
    return -1;
  return (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
#else
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
#endif
}

bool HistoryFolderReadable(const std::string& folder, std::string* reason) {
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  *reason = code == ERROR_ACCESS_DENIED ? "Permission denied" : "error " + std::to_string(code);
  return false;
#else
  if (DIR* dir = opendir(folder.c_str())) {
    closedir(dir);
    return true;
  }
  if (errno == ENOENT) return true;
  *reason = std::strerror(errno);
  return false;
#endif
}

bool MakeHistoryFolder(const std::string& folder, std::string* problem) {
  // Creates each prefix ending before a separator, then the whole path: for "/var/h" the calls are
  // "/var" and "/var/h". Starting at 1 skips the empty prefix before a leading slash. A trailing
  // separator repeats the full path, which EEXIST accepts.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/' && folder[i] != '\\') continue;
    const std::string part = folder.substr(0, i);
    if (part.size() == 2 && part[1] == ':') continue;  // a drive
    if (!MakeOneFolder(part.c_str())) {
      *problem = ErrorText(("cannot create " + part).c_str());
      return false;
    }
  }
  return true;
}

namespace {
// A plain file opened to be read, or -1 (a skipped one named once).
int OpenToRead(const std::string& path) {
  std::string problem;
  const int fd = OpenPlainFile(path, 0, &problem);  // O_RDONLY and _O_RDONLY are 0
  if (fd < 0) {
    if (errno != ENOENT) Skipped(path, problem);
    return -1;
  }
#ifdef _WIN32
  // The size comes from the open descriptor, so it describes the same file whose type was checked.
  const long long claimed = _filelengthi64(fd);
#else
  struct stat info;
  const long long claimed = fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
#endif
  if (claimed > MaxHistoryFileBytes) {  // not even read: a sparse file would be read as zeros
    Skipped(path, "too large");
    CloseFile(fd);
    return -1;
  }
  return fd;
}
}  // namespace

bool ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  bool ok = false;
  try {
    // Grown as the data arrives, never to a size the file system claims: a
    // sparse file claims a terabyte.
    ok = ReadFileInPieces(path, [text](const char* data, size_t got) { text->append(data, got); });
  } catch (const std::exception&) {  // bad_alloc, length_error: no memory for it
    Skipped(path, "no memory to read it");
  }
  // Swapping with an empty string also frees the partial text's memory, which clear() alone would
  // keep.
  if (!ok) std::string().swap(*text);
  return ok;
}

bool ReadFileInPieces(const std::string& path, const std::function<void(const char*, size_t)>& piece) {
  const int fd = OpenToRead(path);
  if (fd < 0) return false;
  // Closed however it ends: a piece's taker may throw (no memory).
  struct Closer {
    int fd;
    ~Closer() { CloseFile(fd); }
  } closer{fd};
  // have counts what has arrived, so a file that grows after OpenToRead's size check is still
  // stopped at MaxHistoryFileBytes. Pieces handed over before that point stay delivered even
  // though the call returns false.
  std::vector<char> buffer(1 << 16);
  long long have = 0;
  bool ok = true;
  for (;;) {
    const long got = ReadFile(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried. 0 marks the end of the file, and any other
    // negative value is a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    have += got;
    if (have > MaxHistoryFileBytes) {  // it grew past what a day can hold
      Skipped(path, "too large");
      ok = false;
      break;
    }
    piece(buffer.data(), static_cast<size_t>(got));
  }
  return ok;
}

bool ReplaceFileWith(const std::string& path, const std::string& text, std::string* problem) {
  const std::string temporary = path + ".new";
  // Made new: an old one might be a link or another file's second name.
#ifdef _WIN32
  DeleteFileA(temporary.c_str());
  const int fd = OpenPlainFile(temporary, _O_WRONLY | _O_CREAT | _O_EXCL, problem);
#else
  // A stale temporary is removed first so that O_EXCL can create a fresh one.
  unlink(temporary.c_str());
  const int fd = OpenPlainFile(temporary, O_WRONLY | O_CREAT | O_EXCL, problem);
#endif
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const long written = static_cast<long>(WriteFile(fd, text.data() + done, text.size() - done));
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes ends the loop as a failure instead of spinning.
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  CloseFile(fd);
  // A short write leaves the target untouched; only the temporary is removed.
  if (done != text.size()) {
    *problem = "cannot write " + temporary;
    std::remove(temporary.c_str());
    return false;
  }
#ifdef _WIN32
  if (PlainFileSize(path) >= 0) DeleteFileA(path.c_str());  // Windows renames over nothing
#endif
  // A rename replaces a link by that name, never what it points to.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *problem = ErrorText(("cannot rename " + temporary).c_str());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool CutTornTail(const std::string& path, std::string* problem) {
  std::string text;
  // A file that cannot be read, including one that does not exist, is treated as having nothing to
  // cut.
  if (!ReadWholeFile(path, &text)) return true;  // nothing there to repair
  if (text.empty() || text.back() == '\n') return true;
  // Everything up to and including the last line end is kept: for "a\nb" keep is 2, leaving "a\n".
  // Text with no line end is cut to nothing.
  const size_t lastEnd = text.rfind('\n');
  const long long keep = lastEnd == std::string::npos ? 0 : static_cast<long long>(lastEnd + 1);
#ifdef _WIN32
  const int fd = OpenPlainFile(path, _O_WRONLY, problem);
#else
  const int fd = OpenPlainFile(path, O_WRONLY, problem);
#endif
  if (fd < 0) return false;
  const bool cut = CutFile(fd, keep) && SyncFile(fd);
  if (!cut) *problem = ErrorText(("cannot repair " + path).c_str());
  CloseFile(fd);
  return cut;
}

void RemoveHistoryFilesBefore(const std::string& folder, const std::string& oldestKept) {
  // Plain files only (the lists hold nothing else); the summaries name the workstations.
  for (const std::vector<std::string>& names : {ListHistoryFiles(folder), ListSummaryFiles(folder)}) {
    for (const std::string& name : names) {
      // Only the ten date characters are compared, as text, which orders them by date. A day's
      // .log and .sum therefore go together, and the day oldestKept itself stays.
      if (name.compare(0, 10, oldestKept) < 0) std::remove((folder + "/" + name).c_str());
    }
  }
}

bool OpenAppendFile(const std::string& path, AppendFile* file, std::string* problem) {
#ifdef _WIN32
  const int fd = OpenPlainFile(path, _O_WRONLY | _O_APPEND | _O_CREAT, problem);
#else
  const int fd = OpenPlainFile(path, O_WRONLY | O_APPEND | O_CREAT, problem);
#endif
  if (fd < 0) return false;
  struct stat info;
  file->descriptor = fd;
  file->torn = false;
  // O_APPEND puts each write at the end of the file. size starts at the length found on open and
  // is the point a failed AppendText cuts back to.
  file->size = fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
  return true;
}

bool AppendText(AppendFile* file, const std::string& text, std::string* problem) {
  // After a torn write that could not be cut off, the next line starts on a
  // line of its own, and the reader skips the torn one.
  const std::string data = file->torn ? "\n" + text : text;
  size_t done = 0;
  while (done < data.size()) {
    const long written = static_cast<long>(WriteFile(file->descriptor, data.data() + done, data.size() - done));
    // A write of 0 bytes is reported as no space, and EINTR is retried. The file is cut back only
    // when part of the text was written; if that cut fails, torn makes the next call begin with a
    // line end.
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      *problem = written < 0 ? ErrorText("cannot write the history") : "cannot write the history: no space";
      if (done > 0 && !CutFile(file->descriptor, file->size)) file->torn = true;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  // After a torn write the file also holds the torn bytes, so its size is read back rather than
  // summed. From 100 whole bytes, 25 torn ones and a 30-byte text written as 31, it becomes 156.
  if (file->torn) {
    struct stat info;
    file->size = fstat(file->descriptor, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    file->torn = false;
  } else {
    file->size += static_cast<long long>(data.size());
  }
  return true;
}

bool SyncAppendFile(AppendFile* file) { return SyncFile(file->descriptor); }

void CloseAppendFile(AppendFile* file) {
  if (file->descriptor >= 0) CloseFile(file->descriptor);
  // Set to -1 so that closing a second time does nothing.
  file->descriptor = -1;
}
