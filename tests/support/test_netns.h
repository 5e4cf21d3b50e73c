// Tests that bind port 55555 or broadcast must run in a network namespace of
// the test run's own, so that no packet can leave the machine.
#pragma once

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

inline std::string TestNetnsProblem() {
  const char* flag = std::getenv("TRV_TEST_NETNS");
  if (!flag || std::string(flag) != "1") return "run inside the test namespace (./test does this)";
#ifndef _WIN32
  // A namespace made with `ip netns add` is bound under /run/netns; the
  // machine's own is not (and /proc/1 may not be readable to compare with).
  struct stat own;
  if (stat("/proc/self/ns/net", &own) != 0) return "cannot tell which network namespace this is";
  bool named = false;
  if (DIR* names = opendir("/run/netns")) {
    while (dirent* entry = readdir(names)) {
      struct stat bound;
      const std::string path = std::string("/run/netns/") + entry->d_name;
      named = named || (stat(path.c_str(), &bound) == 0 && bound.st_ino == own.st_ino && bound.st_dev == own.st_dev);
    }
    closedir(names);
  }
  if (!named) return "TRV_TEST_NETNS is set but this process is in no namespace made with ip netns add";
#endif
  return "";
}

// In a gtest fixture's SetUp: ASSERT_NETNS();
#define ASSERT_NETNS()                                        \
  do {                                                        \
    std::string problem_ = TestNetnsProblem();                \
    ASSERT_TRUE(problem_.empty()) << problem_;                \
  } while (0)
