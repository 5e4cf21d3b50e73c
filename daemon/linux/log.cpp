#include "daemon/linux/log.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/common/log_queue.h"

namespace {
// Atomic: a writer of an earlier queue that gave up waiting may still run
// when a new start changes them.
std::atomic<int> LogDescriptor{1};
std::atomic<bool> ToJournal{false};
std::mutex DirectMutex;  // only while no queue runs

// Straight to the descriptor: a stdio buffer would hold what a stalled
// output did not take, and the flush at the exit would wait for it.
void WriteWholeLine(const std::string& line) {
  const int descriptor = LogDescriptor.load();
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t written = write(descriptor, line.data() + done, line.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {descriptor, POLLOUT, 0};  // an output set non-blocking by whoever made it
      poll(&ready, 1, 1000);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // closed or failing: the line is lost, the server goes on
    }
  }
}

std::string DroppedLine(unsigned long long count) {
  return FormatLogLine(ToJournal, LogPriority::Warning, std::to_string(count) + " log lines dropped",
                       std::time(nullptr));
}
}  // namespace

bool IsJournalStream(const char* journalStream, unsigned long long device, unsigned long long inode) {
  if (!journalStream) return false;
  unsigned long long namedDevice = 0, namedInode = 0;
  char rest = 0;
  if (std::sscanf(journalStream, "%llu:%llu%c", &namedDevice, &namedInode, &rest) != 2) return false;
  return namedDevice == device && namedInode == inode;
}

void StartLog(std::FILE* out) {
  // Lines queued for the earlier output go there first.
  StopLogQueue(LogStopWaitMs);
  std::fflush(out);
  LogDescriptor = fileno(out);
  struct stat status;
  ToJournal = fstat(fileno(out), &status) == 0 &&
              IsJournalStream(std::getenv("JOURNAL_STREAM"), static_cast<unsigned long long>(status.st_dev),
                              static_cast<unsigned long long>(status.st_ino));
  StartLogQueue(WriteWholeLine, DroppedLine);
}

void StopLog() { StopLogQueue(LogStopWaitMs); }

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
  if (QueueLogLine(line)) return;
  std::lock_guard<std::mutex> hold(DirectMutex);
  WriteWholeLine(line);
}
