// A socket library that does not start is reported with the code that its
// start returned, not with whatever the last error happens to be.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "net/discovery.h"
#include "platform/error_box.h"
#include "platform/socket_error.h"

namespace {
std::string Shown;
void RecordBox(const char* text, const char* caption) { Shown = std::string(caption) + " " + text; }

std::string Expected(int code) {
  char* message = SocketErrorMessage(code);
  std::string text = std::string("Error! ") + message;
  FreeSocketErrorMessage(message);
  return text;
}

struct StartCase {
  const char* name;
  bool (*step)();
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class SocketLibraryStartFails : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override { SetErrorBoxHandler(RecordBox); }
  void TearDown() override {
    SimulatedStartupFailure = 0;
    SetErrorBoxHandler(nullptr);
  }
};

TEST_P(SocketLibraryStartFails, ShowsTheReturnedCode) {
  Shown.clear();
  SimulatedStartupFailure = EPROTONOSUPPORT;
  errno = EBADF;  // a stale last error that must not be shown
  EXPECT_FALSE(GetParam().step());
  EXPECT_EQ(Shown, Expected(EPROTONOSUPPORT));
}

INSTANTIATE_TEST_SUITE_P(Steps, SocketLibraryStartFails,
                         ::testing::Values(StartCase{"OpenDiscoverySocket", OpenDiscoverySocket},
                                           StartCase{"ServerProbe", ServerProbe}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });
}  // namespace
