#include "daemon/history/history_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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
int OpenFile(const char* path, int flags) { return _open(path, flags | BinaryFlag, _S_IREAD | _S_IWRITE); }
int WriteFile(int fd, const char* data, size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
bool CutFile(int fd, long long size) { return _chsize_s(fd, size) == 0; }
bool SyncFile(int fd) { return _commit(fd) == 0; }
void CloseFile(int fd) { _close(fd); }
bool MakeOneFolder(const char* path) { return _mkdir(path) == 0 || errno == EEXIST; }
#else
int OpenFile(const char* path, int flags) { return open(path, flags | O_CLOEXEC, 0644); }
long WriteFile(int fd, const char* data, size_t size) { return static_cast<long>(write(fd, data, size)); }
bool CutFile(int fd, long long size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }
bool SyncFile(int fd) { return fdatasync(fd) == 0; }
void CloseFile(int fd) { close(fd); }
bool MakeOneFolder(const char* path) { return mkdir(path, 0755) == 0 || errno == EEXIST; }
#endif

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
}  // namespace

std::string UtcDay(long long time) {
  // Days since 1970 to a civil date (proleptic Gregorian), free of the C
  // library's gmtime and its time_t width.
  long long days = time >= 0 ? time / 86400 : (time - 86399) / 86400;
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

std::vector<std::string> ListHistoryFiles(const std::string& folder) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (IsHistoryFileName(found.cFileName)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
#else
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (IsHistoryFileName(entry->d_name)) names.push_back(entry->d_name);
    }
    closedir(dir);
  }
#endif
  std::sort(names.begin(), names.end());
  return names;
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

bool ReadWholeFile(const std::string& path, std::string* text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  text->clear();
  // Sized at once: a year's report reads hundreds of megabytes.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0) text->resize(static_cast<size_t>(size));
    std::rewind(file);
  }
  size_t have = 0;
  for (;;) {
    if (have == text->size()) text->resize(have + (1 << 16));
    const size_t got = std::fread(&(*text)[have], 1, text->size() - have, file);
    if (got == 0) break;
    have += got;
  }
  text->resize(have);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool CutTornTail(const std::string& path, std::string* problem) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return true;  // nothing there to repair
  if (text.empty() || text.back() == '\n') return true;
  const size_t lastEnd = text.rfind('\n');
  const long long keep = lastEnd == std::string::npos ? 0 : static_cast<long long>(lastEnd + 1);
#ifdef _WIN32
  const int fd = OpenFile(path.c_str(), _O_WRONLY);
#else
  const int fd = OpenFile(path.c_str(), O_WRONLY);
#endif
  if (fd < 0) {
    *problem = ErrorText(("cannot open " + path).c_str());
    return false;
  }
  const bool cut = CutFile(fd, keep) && SyncFile(fd);
  if (!cut) *problem = ErrorText(("cannot repair " + path).c_str());
  CloseFile(fd);
  return cut;
}

void RemoveHistoryFilesBefore(const std::string& folder, const std::string& oldestKept) {
  for (const std::string& name : ListHistoryFiles(folder)) {
    if (name.compare(0, 10, oldestKept) < 0) std::remove((folder + "/" + name).c_str());
  }
}

bool OpenAppendFile(const std::string& path, AppendFile* file, std::string* problem) {
#ifdef _WIN32
  const int fd = OpenFile(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT);
#else
  const int fd = OpenFile(path.c_str(), O_WRONLY | O_APPEND | O_CREAT);
#endif
  if (fd < 0) {
    *problem = ErrorText(("cannot open " + path).c_str());
    return false;
  }
  struct stat info;
  file->descriptor = fd;
  file->torn = false;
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
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      *problem = written < 0 ? ErrorText("cannot write the history") : "cannot write the history: no space";
      if (done > 0 && !CutFile(file->descriptor, file->size)) file->torn = true;
      return false;
    }
    done += static_cast<size_t>(written);
  }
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
  file->descriptor = -1;
}
