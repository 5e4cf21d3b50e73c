// Refused joins: one line per address and minute, with the count it stands for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/common/refusal_limit.h"

namespace {

TEST(RefusalLimit, OneLinePerAddressAndMinuteWithTheCount) {
  ForgetRefusals();
  const struct {
    const char* address;
    long long second;
    unsigned long line;  // the count the line reports; 0: no line
  } steps[] = {{"10.0.0.1", 100, 1}, {"10.0.0.1", 110, 0}, {"10.0.0.1", 159, 0}, {"10.0.0.2", 159, 1},
               {"10.0.0.1", 160, 3}, {"10.0.0.1", 161, 0}, {"10.0.0.2", 220, 1}, {"10.0.0.1", 500, 2}};
  for (const auto& step : steps) {
    EXPECT_EQ(NoteRefusal(step.address, step.second), step.line) << step.address << " at " << step.second;
  }
}

TEST(RefusalLimit, AFloodFromManyAddressesTakesBoundedMemory) {
  ForgetRefusals();
  unsigned long lines = 0;
  for (int i = 0; i < 20000; ++i) lines += NoteRefusal("10.1." + std::to_string(i), 1000);
  EXPECT_LT(lines, 20000u);  // the newest were not even counted
  // A minute on, the quiet addresses are forgotten and a new one is logged.
  EXPECT_EQ(NoteRefusal("10.2.0.1", 1060), 1u);
}

std::string Listed(const std::vector<HeldBackRefusals>& held) {
  std::string out;
  for (const HeldBackRefusals& h : held) out += (out.empty() ? "" : ",") + h.address + "=" + std::to_string(h.count);
  return out;
}

// What was held back comes out when the address's minute ends, once, and
// whatever is left at the stop.
TEST(RefusalLimit, HeldBackCountsAreReported) {
  ForgetRefusals();
  enum Kind { Note, Due, All };
  const struct {
    Kind kind;
    const char* address;  // Note
    long long second;     // Note, Due
    unsigned long line;   // Note: the count of the line now
    const char* reported; // Due, All
  } steps[] = {
      // The minute ends without a further refusal.
      {Note, "A", 100, 1, ""}, {Note, "A", 110, 0, ""}, {Note, "A", 120, 0, ""},
      {Due, "", 159, 0, ""}, {Due, "", 160, 0, "A=2"}, {Due, "", 200, 0, ""},
      // The report starts the next minute.
      {Note, "A", 170, 0, ""}, {Due, "", 219, 0, ""}, {Due, "", 220, 0, "A=1"},
      {Note, "A", 281, 1, ""},
      // The stop reports what is left, of every address, once.
      {Note, "B", 300, 1, ""}, {Note, "B", 301, 0, ""}, {Note, "C", 302, 1, ""}, {Note, "C", 303, 0, ""},
      {Note, "C", 304, 0, ""}, {Due, "", 340, 0, ""}, {All, "", 0, 0, "B=1,C=2"}, {All, "", 0, 0, ""},
  };
  for (const auto& step : steps) {
    switch (step.kind) {
      case Note:
        EXPECT_EQ(NoteRefusal(step.address, step.second), step.line) << step.address << " at " << step.second;
        break;
      case Due:
        EXPECT_EQ(Listed(TakeDueRefusals(step.second)), step.reported) << "due at " << step.second;
        break;
      case All:
        EXPECT_EQ(Listed(TakeAllRefusals()), step.reported) << "at the stop";
        break;
    }
  }
}

TEST(RefusalLimit, AnAddressForgottenToMakeRoomKeepsItsCount) {
  ForgetRefusals();
  for (int i = 0; i < 4096; ++i) NoteRefusal("10.1." + std::to_string(i), 1000);
  EXPECT_EQ(NoteRefusal("10.1.7", 1001), 0u);
  EXPECT_EQ(NoteRefusal("10.1.7", 1002), 0u);
  EXPECT_EQ(NoteRefusal("10.2.0.1", 1060), 1u);  // the quiet ones make room
  EXPECT_EQ(Listed(TakeDueRefusals(1060)), "10.1.7=2");
  EXPECT_EQ(Listed(TakeAllRefusals()), "");
}

std::mutex RecordedMutex;
std::condition_variable RecordedWake;
std::vector<std::string> Recorded;
void Record(const std::string& address, unsigned long count) {
  std::lock_guard<std::mutex> hold(RecordedMutex);
  Recorded.push_back(address + "=" + std::to_string(count));
  RecordedWake.notify_all();
}

// The thread: a count held back now reports itself when its minute ends (a
// second from now here), and the stop reports the rest.
TEST(RefusalLimit, ReportsComeWhenDueAndAtTheStop) {
  ForgetRefusals();
  Recorded.clear();
  ASSERT_TRUE(StartRefusalReports(Record));
  // Lets the thread go to sleep with nothing due, so that the count held back
  // below has to wake it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long long now = RefusalClockSeconds();
  EXPECT_EQ(NoteRefusal("10.0.0.1", now - 59), 1u);
  EXPECT_EQ(NoteRefusal("10.0.0.1", now - 59), 0u);
  for (int i = 0; i < 50; ++i) NoteRefusal("10.0.0.2", now);
  bool due = false;
  {
    std::unique_lock<std::mutex> hold(RecordedMutex);
    due = RecordedWake.wait_for(hold, std::chrono::seconds(10), [] { return !Recorded.empty(); });
  }
  StopRefusalReports();
  EXPECT_TRUE(due) << "the held-back count did not come when its minute ended";
  ASSERT_EQ(Recorded.size(), 2u);
  EXPECT_EQ(Recorded[0], "10.0.0.1=1");
  EXPECT_EQ(Recorded[1], "10.0.0.2=49");
}

}  // namespace
