// The headless server's terminal stands in for the information pane.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "table_fixture.h"

namespace {

struct PrintCase {
  const char* title;
  std::vector<SessionRecord> added;
  std::vector<int32_t> removed;
  std::string printedLast;  // what the last change prints
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.title; }

class HeadlessPane : public ::testing::TestWithParam<PrintCase> {
 protected:
  void SetUp() override { EmptyTable(); }
  void TearDown() override { EmptyTable(); }
};

TEST_P(HeadlessPane, PrintsTheWholeTextAndTheCountAfterEachChange) {
  const PrintCase& c = GetParam();
  std::string printed;
  for (const SessionRecord& record : c.added) {
    ::testing::internal::CaptureStdout();
    AddConnectedSystem(record);
    printed = ::testing::internal::GetCapturedStdout();
  }
  for (int32_t id : c.removed) {
    ::testing::internal::CaptureStdout();
    RemoveConnectedSystem(id);
    printed = ::testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(printed, c.printedLast);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessPane,
    ::testing::Values(
        PrintCase{"OneEntry", {MakeRecord("WS1", "10.0.0.7", 0)}, {},
                  "Connected Systems:\n\nWS1  (10.0.0.7)\n\nAdmitted sessions: 0\n\n"},
        PrintCase{"TwoEntriesLatin1",
                  {MakeRecord("WS1", "10.0.0.7", 0), MakeRecord("Caf\xE9", "10.0.0.8", 1)},
                  {},
                  "Connected Systems:\n\nWS1  (10.0.0.7)\n\nCaf\xC3\xA9  (10.0.0.8)\n\nAdmitted sessions: 0\n\n"},
        PrintCase{"LastRemovedLeavesHeading", {MakeRecord("WS1", "10.0.0.7", 0)}, {0},
                  "Connected Systems:\n\nAdmitted sessions: 0\n\n"},
        PrintCase{"UnknownIdPrintsNothing", {MakeRecord("WS1", "10.0.0.7", 0)}, {7}, ""}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.title); });

}  // namespace
