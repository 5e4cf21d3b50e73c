#include "daemon/linux/status_file.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "daemon/linux/log.h"
#include "daemon/common/status_text.h"

namespace {
const char FreshFileName[] = "status.new";
const char LockFileName[] = "lock";
const char FallbackParent[] = "/tmp";

// The server's directory, opened once; every file operation goes through it.
std::string Directory;
int DirectoryFd = -1;
int LockFd = -1;
int PublishedFd = -1;  // holds the write lock that says the server runs
bool FallbackFolder = false;

// Rendering and writing one file at a time, so a later text is never
// overwritten by an earlier one.
std::mutex FileMutex;
bool LastPublishFailed = false;


bool Set(const char* value) { return value && *value; }

std::string OwnFolder(const char* xdgRuntimeDir, unsigned long uid) {
  if (Set(xdgRuntimeDir)) return std::string(xdgRuntimeDir) + "/trvlicman";
  return std::string(FallbackParent) + "/trvlicman-" + std::to_string(uid);
}

bool OthersMayWrite(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A line that finds no memory is lost: the status file's troubles must not
// end the server.
void LogQuietly(LogPriority priority, const char* text) {
  try {
    LogLine(priority, text);
  } catch (...) {
  }
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The directory opened without following a link, when it is this user's own
// and only this user can write it; else -1 and why, with *unfit set when the
// directory exists but is not fit (rather than a failure of the system).
int OpenOwnDirectory(const std::string& directory, std::string* problem, bool* unfit) {
  *unfit = false;
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    *problem = "cannot create " + directory + ": " + std::strerror(errno);
    return -1;
  }
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *unfit = errno == ELOOP || errno == ENOTDIR || errno == EACCES;
    *problem = "cannot open " + directory + ": " + std::strerror(errno);
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() || OthersMayWrite(status)) {
    *unfit = true;
    *problem = directory + " is not a directory of this user's own that only this user can write";
    close(fd);
    return -1;
  }
  return fd;
}

// Takes the lock file of a server of this user in the open directory.
bool TakeServerLock(int directoryFd, const std::string& directory, std::string* problem) {
  int fd = openat(directoryFd, LockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    *problem = "cannot use the lock file in " + directory;
    if (fd >= 0) close(fd);
    return false;
  }
  // Only this user may open it, or anyone could take the lock first.
  if ((status.st_mode & 077) != 0) fchmod(fd, 0600);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *problem = "another server keeps its status in " + directory;
    close(fd);
    return false;
  }
  LockFd = fd;
  return true;
}

// Whole text or nothing, under a lock of its own: the new file replaces the
// old one in one step, so a reader sees either, and the lock held on the
// published file says that its server runs. Caller holds FileMutex.
bool WriteStatusFile(const std::string& text) {
  unlinkat(DirectoryFd, FreshFileName, 0);  // a leftover of a failed write
  // 0600 until locked, so that no one else can open it and lock it first.
  int fd = openat(DirectoryFd, FreshFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool whole = fcntl(fd, F_OFD_SETLK, &lock) == 0;
  size_t done = 0;
  while (whole && done < text.size()) {
    ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  whole = whole && done == text.size() && fchmod(fd, 0644) == 0 &&
          renameat(DirectoryFd, FreshFileName, DirectoryFd, StatusFileName) == 0;
  if (!whole) {
    unlinkat(DirectoryFd, FreshFileName, 0);
    close(fd);
    return false;
  }
  CloseFd(&PublishedFd);  // the replaced file's lock goes with it
  PublishedFd = fd;
  return true;
}

// Renders and writes the status; a failure is logged once until a write
// succeeds again. Returns false when it is worth trying again.
bool Publish() {
  std::lock_guard<std::mutex> hold(FileMutex);
  const char* failure = nullptr;
  try {
    if (!WriteStatusFile(StatusText())) failure = "Status file not updated: it cannot be written";
  } catch (const std::bad_alloc&) {
    failure = "Status file not updated: out of memory";
  }
  if (failure && !LastPublishFailed) LogQuietly(LogPriority::Warning, failure);
  if (!failure && LastPublishFailed) LogQuietly(LogPriority::Info, "Status file updated again");
  LastPublishFailed = failure != nullptr;
  return failure == nullptr;
}


// ---- `--status`

enum class Finding { Absent, Stale, Live, Untrusted };

struct Look {
  Finding finding;
  std::string text;  // Live: the file; Untrusted: why
};

Look Found(Finding finding, const std::string& text = std::string()) { return Look{finding, text}; }

// Names shown in messages may come from the environment: shown safely too.
std::string Shown(const std::string& path) { return SafeStatusText(path); }

bool HeldByWriter(int fd) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Asks only: a reader never holds a lock that could stand in a server's way.
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
}

Look ReadTrusted(int fd, const std::string& file) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Found(Finding::Untrusted, Shown(file) + " cannot be read: " + std::strerror(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (static_cast<long long>(text.size()) > MaxStatusFileBytes) {
      return Found(Finding::Untrusted, Shown(file) + " is larger than a status file can be");
    }
  }
  return Found(Finding::Live, text);
}

// One directory, opened and checked without following links or blocking;
// anyOwner for the service's directory, whose owner is systemd's choice.
Look LookIn(const std::string& directory, bool anyOwner, uid_t reader) {
  int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (dirFd < 0) {
    if (errno == ENOENT) return Found(Finding::Absent);
    if (errno == ELOOP || errno == ENOTDIR) {
      return Found(Finding::Untrusted, Shown(directory) + " is not a directory but a link or another file");
    }
    return Found(Finding::Untrusted, Shown(directory) + " cannot be opened: " + std::strerror(errno));
  }
  struct stat folder;
  std::string why;
  if (fstat(dirFd, &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    why = Shown(directory) + " is not a directory";
  } else if (!anyOwner && folder.st_uid != reader) {
    why = Shown(directory) + " belongs to another user";
  } else if (OthersMayWrite(folder)) {
    why = Shown(directory) + " can be written by other users";
  }
  const std::string file = directory + "/" + StatusFileName;
  for (int attempt = 0; why.empty() && attempt < 10; ++attempt) {
    int fd = openat(dirFd, StatusFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) break;
      why = Shown(file) + (errno == ELOOP ? " is a link" : std::string(" cannot be opened: ") + std::strerror(errno));
      break;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      why = Shown(file) + " is not a regular file";
    } else if (status.st_uid != folder.st_uid) {
      why = Shown(file) + " belongs to another user than its directory";
    } else if (OthersMayWrite(status)) {
      why = Shown(file) + " can be written by other users";
    } else if (status.st_size > MaxStatusFileBytes) {
      why = Shown(file) + " is larger than a status file can be";
    }
    if (!why.empty()) {
      close(fd);
      break;
    }
    if (HeldByWriter(fd)) {
      Look look = ReadTrusted(fd, file);
      close(fd);
      close(dirFd);
      return look;
    }
    // Unlocked: left by a server that is gone, or replaced since it was opened.
    struct stat now;
    const bool replaced = fstatat(dirFd, StatusFileName, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                          (now.st_ino != status.st_ino || now.st_dev != status.st_dev);
    close(fd);
    if (!replaced) {
      close(dirFd);
      return Found(Finding::Stale);
    }
  }
  close(dirFd);
  return why.empty() ? Found(Finding::Absent) : Found(Finding::Untrusted, why);
}

// The fallback folders of this user's servers: /tmp/trvlicman-UID.*, owned
// by the user (another user's names there are passed over unopened).
std::vector<std::string> FallbackFolders(uid_t reader) {
  std::vector<std::string> folders;
  int parent = open(FallbackParent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return folders;
  DIR* entries = fdopendir(parent);
  if (!entries) {
    close(parent);
    return folders;
  }
  const std::string prefix = "trvlicman-" + std::to_string(static_cast<unsigned long>(reader)) + ".";
  while (const dirent* entry = readdir(entries)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat status;
    if (fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == reader) {
      folders.push_back(std::string(FallbackParent) + "/" + entry->d_name);
    }
  }
  closedir(entries);
  return folders;
}

int PrintLive(const std::string& text) {
  const std::string shown = SafeStatusText(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 4;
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

const char* PrivateRuntimeDir(const char* xdgRuntimeDir) {
  if (!Set(xdgRuntimeDir)) return nullptr;
  struct stat status;
  if (lstat(xdgRuntimeDir, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      OthersMayWrite(status)) {
    return nullptr;
  }
  return xdgRuntimeDir;
}

bool OpenStatusDirectory(const std::string& directory, bool mayFallBack, std::string* problem) {
  bool unfit = false;
  int fd = OpenOwnDirectory(directory, problem, &unfit);
  if (fd >= 0) {
    if (!TakeServerLock(fd, directory, problem)) {
      close(fd);
      return false;
    }
    Directory = directory;
    DirectoryFd = fd;
    return true;
  }
  if (!unfit || !mayFallBack) return false;
  // Anyone may have taken the usual name first; a fallback name is this
  // user's alone. One that a server left without its stop is used again.
  const std::string why = *problem;
  std::string path;
  for (const std::string& left : FallbackFolders(getuid())) {
    std::string ignored;
    fd = OpenOwnDirectory(left, &ignored, &unfit);
    if (fd >= 0 && TakeServerLock(fd, left, &ignored)) {
      path = left;
      break;
    }
    CloseFd(&fd);
  }
  if (fd < 0) {
    std::string name =
        std::string(FallbackParent) + "/trvlicman-" + std::to_string(static_cast<unsigned long>(getuid())) + ".XXXXXX";
    std::vector<char> fresh(name.begin(), name.end());
    fresh.push_back('\0');
    if (!mkdtemp(fresh.data())) {
      *problem += "; cannot create a folder in " + std::string(FallbackParent) + ": " + std::strerror(errno);
      return false;
    }
    path = fresh.data();
    fd = OpenOwnDirectory(path, problem, &unfit);
    if (fd < 0 || !TakeServerLock(fd, path, problem)) {
      CloseFd(&fd);
      rmdir(path.c_str());
      return false;
    }
  }
  LogLine(LogPriority::Warning, "Status file kept in " + path + ": " + why);
  Directory = path;
  DirectoryFd = fd;
  FallbackFolder = true;
  return true;
}

void StartStatusWriter() {
  if (DirectoryFd < 0) return;
  if (!StartStatusWriterThread(Publish))
    LogQuietly(LogPriority::Warning, "Status file not kept up to date: its writer thread could not start");
  Publish();  // there as soon as the server runs
}

void StopStatusWriter() {
  StopStatusWriterThread();
  std::lock_guard<std::mutex> hold(FileMutex);
  if (DirectoryFd < 0) return;
  unlinkat(DirectoryFd, StatusFileName, 0);
  CloseFd(&PublishedFd);
  if (FallbackFolder) {
    unlinkat(DirectoryFd, LockFileName, 0);
    rmdir(Directory.c_str());  // in the sticky /tmp: no one else can swap it
  }
  CloseFd(&LockFd);
  CloseFd(&DirectoryFd);
}

int PrintServerStatus(const std::vector<std::string>& directories) {
  const uid_t reader = getuid();
  std::string problems;
  for (const std::string& directory : directories) {
    const Look look = LookIn(directory, directory == SystemdStatusDirectory, reader);
    if (look.finding == Finding::Live) return PrintLive(look.text);
    if (look.finding == Finding::Untrusted) problems += (problems.empty() ? "" : "; ") + look.text;
  }
  for (const std::string& directory : FallbackFolders(reader)) {
    const Look look = LookIn(directory, false, reader);
    if (look.finding != Finding::Live) continue;
    if (!problems.empty()) std::fprintf(stderr, "Passed over: %s.\n", problems.c_str());
    return PrintLive(look.text);
  }
  if (!problems.empty()) {
    std::fprintf(stderr, "No trustworthy status: %s.\n", problems.c_str());
    return 4;
  }
  std::string places;
  for (const std::string& directory : directories) places += (places.empty() ? "" : " or ") + Shown(directory);
  std::fprintf(stderr, "No server is running (none keeps its status in %s).\n", places.c_str());
  return 3;
}
