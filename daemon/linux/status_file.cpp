#include "daemon/linux/status_file.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "net/session_protocol.h"
#include "shell/admitted_count_line.h"
#include "table/connected_systems.h"
#include "daemon/common/terminal_text.h"

namespace {
std::string Directory;
int DirectoryLock = -1;

std::mutex WriterMutex;
std::condition_variable WriterWake;
bool Changed = false;
bool Stopping = false;
std::thread Writer;

bool Set(const char* value) { return value && *value; }

std::string OwnFolder(const char* xdgRuntimeDir, unsigned long uid) {
  if (Set(xdgRuntimeDir)) return std::string(xdgRuntimeDir) + "/trvlicman";
  return "/tmp/trvlicman-" + std::to_string(uid);
}

std::string FilePath(const std::string& directory) { return directory + "/" + StatusFileName; }

// Whole text or nothing; the new file replaces the old one in one step, so a
// reader sees either.
bool WriteStatusFile(const std::string& text) {
  const std::string path = FilePath(Directory);
  const std::string fresh = path + ".new";
  int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  const bool whole = close(fd) == 0 && done == text.size();
  if (!whole || rename(fresh.c_str(), path.c_str()) != 0) {
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

void WriterThread() {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(WriterMutex);
      WriterWake.wait(hold, [] { return Changed || Stopping; });
      if (Stopping) return;
      Changed = false;
    }
    WriteStatusFile(StatusText());
    // Changes in the meantime only mark the file: a join storm costs a few
    // writes a second, not one per join.
    std::unique_lock<std::mutex> hold(WriterMutex);
    if (WriterWake.wait_for(hold, std::chrono::milliseconds(StatusWriteIntervalMs), [] { return Stopping; })) return;
  }
}

// True when a server holds the directory's lock.
bool ServerHolds(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}
}  // namespace

std::string StatusDirectory(const char* runtimeDirectory, const char* xdgRuntimeDir, unsigned long uid) {
  if (Set(runtimeDirectory)) {
    // systemd lists several directories separated by ':'.
    const char* end = std::strchr(runtimeDirectory, ':');
    return end ? std::string(runtimeDirectory, static_cast<size_t>(end - runtimeDirectory)) : runtimeDirectory;
  }
  return OwnFolder(xdgRuntimeDir, uid);
}

std::vector<std::string> StatusLookupDirectories(const char* runtimeDirectory, const char* xdgRuntimeDir,
                                                 unsigned long uid) {
  std::vector<std::string> directories;
  for (const std::string& candidate :
       {std::string(SystemdStatusDirectory), StatusDirectory(runtimeDirectory, xdgRuntimeDir, uid)}) {
    bool seen = false;
    for (const std::string& d : directories) seen = seen || d == candidate;
    if (!seen) directories.push_back(candidate);
  }
  return directories;
}

bool OpenStatusDirectory(const std::string& directory, std::string* problem) {
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    *problem = "cannot create " + directory + ": " + std::strerror(errno);
    return false;
  }
  struct stat status;
  if (lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *problem = directory + " is not a directory of this user's own that only this user can write";
    return false;
  }
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *problem = "cannot open " + directory + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *problem = "another server keeps its status in " + directory;
    close(fd);
    return false;
  }
  Directory = directory;
  DirectoryLock = fd;
  return true;
}

void StartStatusWriter() {
  if (DirectoryLock < 0) return;
  WriteStatusFile(StatusText());  // there as soon as the lock says a server runs
  Writer = std::thread(WriterThread);
}

void MarkStatusChanged() {
  {
    std::lock_guard<std::mutex> hold(WriterMutex);
    Changed = true;
  }
  WriterWake.notify_one();
}

void StopStatusWriter() {
  if (!Writer.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(WriterMutex);
    Stopping = true;
  }
  WriterWake.notify_one();
  Writer.join();
  unlink(FilePath(Directory).c_str());
  close(DirectoryLock);
  DirectoryLock = -1;
}

int PrintServerStatus(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (!ServerHolds(directory)) continue;
    std::FILE* file = std::fopen(FilePath(directory).c_str(), "r");
    if (!file) {
      std::fprintf(stderr, "A server is running (%s), but its status cannot be read: %s.\n", directory.c_str(),
                   std::strerror(errno));
      return 4;
    }
    char buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) std::fwrite(buffer, 1, got, stdout);
    std::fclose(file);
    return 0;
  }
  std::string places;
  for (const std::string& directory : directories) places += (places.empty() ? "" : " or ") + directory;
  std::fprintf(stderr, "No server is running (none keeps its status in %s).\n", places.c_str());
  return 3;
}
