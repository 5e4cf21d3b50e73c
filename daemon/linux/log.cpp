#include "daemon/linux/log.h"

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace {
std::FILE* LogStream = stdout;
bool ToJournal = false;
std::mutex LogMutex;
}  // namespace

bool IsJournalStream(const char* journalStream, unsigned long long device, unsigned long long inode) {
  if (!journalStream) return false;
  unsigned long long namedDevice = 0, namedInode = 0;
  char rest = 0;
  if (std::sscanf(journalStream, "%llu:%llu%c", &namedDevice, &namedInode, &rest) != 2) return false;
  return namedDevice == device && namedInode == inode;
}

void StartLog(std::FILE* out) {
  LogStream = out;
  struct stat status;
  ToJournal = fstat(fileno(out), &status) == 0 &&
              IsJournalStream(std::getenv("JOURNAL_STREAM"), static_cast<unsigned long long>(status.st_dev),
                              static_cast<unsigned long long>(status.st_ino));
}

std::string FormatLogLine(bool journal, LogPriority priority, const std::string& text, std::time_t now) {
  char prefix[40];
  if (journal) {
    std::snprintf(prefix, sizeof prefix, "<%d>", static_cast<int>(priority));
  } else {
    std::tm local;
    localtime_r(&now, &local);
    std::strftime(prefix, sizeof prefix, "%Y-%m-%d %H:%M:%S ", &local);
  }
  return prefix + text + "\n";
}

void LogLine(LogPriority priority, const std::string& text) {
  const std::string line = FormatLogLine(ToJournal, priority, text, std::time(nullptr));
  std::lock_guard<std::mutex> hold(LogMutex);
  std::fwrite(line.data(), 1, line.size(), LogStream);
  std::fflush(LogStream);
}
