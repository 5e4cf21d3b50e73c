// The start-up probe judges the first datagram that answers it, whole and
// exactly: a stand-in server on UDP 55555 answers the probe with a script.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net/discovery.h"
#include "test_netns.h"

namespace {

// One scripted exchange: answers are sent back in order to whatever address the probe came from,
// and anotherServer is the value AnotherServerRunning must hold once ServerProbe has returned.
struct ProbeCase {
  const char* name;
  std::vector<std::string> answers;  // sent back one after the other
  uint8_t anotherServer;
};
// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeAnswers : public ::testing::TestWithParam<ProbeCase> {
 protected:
  // Binds UDP 55555 on every interface so the probe's datagram lands here. The 5000 ms receive
  // time-out keeps the thread's recvfrom from blocking for good if no probe ever comes.
  void SetUp() override {
    ASSERT_NETNS();
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    server_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address = Ipv4Endpoint(INADDR_ANY, 55555);
    ASSERT_EQ(bind(server_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "UDP 55555 is taken";
    SetReceiveTimeout(server_, 5000);
  }
  void TearDown() override {
    if (server_ != INVALID_SOCKET) closesocket(server_);
  }
  SOCKET server_ = INVALID_SOCKET;
};

TEST_P(ProbeAnswers, OnlyTheFirstExactAnswerCounts) {
  std::string probe;
  // Reads one datagram, keeps it as the probe, then sends the whole script to the sender. On a
  // failed or empty receive it sends nothing, and the probe check below then fails.
  std::thread standIn([&] {
    char buffer[1024] = {};
    sockaddr_in from;
    std::memset(&from, 0, sizeof from);
    socklen_t fromLength = sizeof from;
    int got = recvfrom(server_, buffer, sizeof buffer - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got <= 0) return;
    probe.assign(buffer, static_cast<size_t>(got));
    for (const std::string& answer : GetParam().answers) {
      sendto(server_, answer.data(), static_cast<int>(answer.size()), 0, reinterpret_cast<sockaddr*>(&from),
             sizeof from);
    }
  });
  // Cleared before the probe, so a value left by an earlier case cannot pass the last check.
  AnotherServerRunning = 0;
  EXPECT_TRUE(ServerProbe());
  standIn.join();
  // The probe text is the fixed prefix, one underscore, then this process's server token.
  EXPECT_EQ(probe, std::string("FindTorvaneLicenseServer_V2.00_") + CurrentServerToken());
  EXPECT_EQ(AnotherServerRunning, GetParam().anotherServer);
}

// Only the first datagram decides, and only an exact match counts. "ServerAlreadyStarted", alone
// or followed by a NUL and junk, sets the flag to 1. A prefix, a tail, another case, or
// "ServerReady" arriving first all leave it at 0, even when the exact text follows.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ProbeAnswers,
    ::testing::Values(ProbeCase{"AlreadyStarted", {"ServerAlreadyStarted"}, 1},
                      ProbeCase{"ReadyThenAlreadyStarted", {"ServerReady", "ServerAlreadyStarted"}, 0},
                      ProbeCase{"PrefixOfTheAnswer", {"ServerAlreadyStarte", "ServerAlreadyStarted"}, 0},
                      ProbeCase{"AnswerWithATail", {"ServerAlreadyStartedX"}, 0},
                      ProbeCase{"OtherCase", {"serveralreadystarted"}, 0},
                      ProbeCase{"TextEndsAtItsNul", {std::string("ServerAlreadyStarted\0junk", 25)}, 1}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

}  // namespace
