// The headless server has no pane: a change of the table prints nothing, so
// that its log holds one line per event, not the whole table after each one.
#include <gtest/gtest.h>

#include <string>

#include "table_fixture.h"

namespace {

class HeadlessPane : public ::testing::Test {
 protected:
  void SetUp() override { EmptyTable(); }
  void TearDown() override { EmptyTable(); }
};

TEST_F(HeadlessPane, ChangesPrintNothing) {
  ::testing::internal::CaptureStdout();
  AddConnectedSystem(MakeRecord("WS1", "10.0.0.7", 0));
  AddConnectedSystem(MakeRecord("WS2", "10.0.0.8", 1));
  RemoveConnectedSystem(0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(TableText(), "WS2  (10.0.0.8)\n\r\n\r");
}

}  // namespace
