// Tests that bind port 55555 or broadcast must run in a network namespace of
// the test run's own, so that no packet can leave the machine.
#pragma once

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <climits>
#include <unistd.h>
#endif

inline std::string TestNetnsProblem() {
  const char* flag = std::getenv("TRV_TEST_NETNS");
  if (!flag || std::string(flag) != "1") return "run inside the test namespace (./test does this)";
#ifndef _WIN32
  char own[PATH_MAX] = {}, init[PATH_MAX] = {};
  if (readlink("/proc/self/ns/net", own, sizeof own - 1) > 0 && readlink("/proc/1/ns/net", init, sizeof init - 1) > 0 &&
      std::string(own) == init) {
    return "TRV_TEST_NETNS is set but this process is in the machine's own network namespace";
  }
#endif
  return "";
}

// In a gtest fixture's SetUp: ASSERT_NETNS();
#define ASSERT_NETNS()                                        \
  do {                                                        \
    std::string problem_ = TestNetnsProblem();                \
    ASSERT_TRUE(problem_.empty()) << problem_;                \
  } while (0)
