// The responder and the probe over real sockets, in one process: the
// responder binds UDP 55555 once and keeps it for the life of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "net/discovery.h"
#include "platform/error_box.h"
#include "test_netns.h"
#include "udp_client.h"

namespace {
// Counts the error boxes raised through the handler, so each test can check that the responder
// raised none. SetUp resets it to 0.
std::atomic<int> ErrorBoxes{0};
void CountErrorBox(const char*, const char*) { ++ErrorBoxes; }

// A case that expects silence waits only this long, so each silent exchange costs 400 ms instead
// of 3000.
const unsigned long Silence = 400;   // how long "no answer" is waited for
const unsigned long Answer = 3000;   // generous wait for an answer

class Responder : public ::testing::Test {
 protected:
  // Runs once for the whole suite, because the responder keeps its port for the life of the
  // process. Without a usable network namespace it returns early, and started_ stays false.
  static void SetUpTestSuite() {
    if (!TestNetnsProblem().empty()) return;
    SetErrorBoxHandler(CountErrorBox);
    // && skips the responder start when the socket could not be opened.
    started_ = OpenDiscoverySocket() && StartDiscoveryResponder();
  }
  void SetUp() override {
    ASSERT_NETNS();
    ASSERT_TRUE(started_) << "the responder did not start";
    ErrorBoxes = 0;
  }
  static bool started_;
};
bool Responder::started_ = false;

struct Exchange {
  std::string datagram;
  const char* destination;
  std::string answer;  // empty: no answer expected
};

// The wait is picked by whether an answer is expected. The function then checks either for
// silence, or for the exact answer bytes coming from port 55555.
void ExpectExchange(const Exchange& exchange) {
  UdpClient workstation;
  UdpAnswer answer = workstation.Ask(exchange.datagram, exchange.destination, exchange.answer.empty() ? Silence : Answer);
  // The datagram is cut to 60 characters, so a 4000-byte case keeps the failure message short.
  std::string label = "'" + exchange.datagram.substr(0, 60) + "' to " + exchange.destination;
  if (exchange.answer.empty()) {
    EXPECT_FALSE(answer.received) << label << " was answered '" << answer.bytes << "'";
  } else {
    ASSERT_TRUE(answer.received) << label << " got no answer";
    EXPECT_EQ(answer.bytes, exchange.answer) << label;  // exact bytes, no terminator
    EXPECT_EQ(answer.sourcePort, 55555) << label;
  }
}

const std::string Ready = "ServerReady";
const std::string Started = "ServerAlreadyStarted";

// Declared first: the token is still empty before the probe runs.
TEST_F(Responder, AnswersBeforeTheProbe) {
  // The token is still empty here. The bare version string gets Ready, and so does the version
  // with one underscore or with a NUL before a suffix. The version with a token such as _123 gets
  // Started. A wrong version, wrong case, extra characters or an extra field get no answer at all.
  const Exchange cases[] = {
      {"FindTorvaneLicenseServer_V2.00", "127.0.0.1", Ready},
      {"FindTorvaneLicenseServer_V2.00", "255.255.255.255", Ready},
      {"FindTorvaneLicenseServer_V2.00_", "127.0.0.1", Ready},
      {std::string("FindTorvaneLicenseServer_V2.00\0_123", 35), "127.0.0.1", Ready},
      {"FindTorvaneLicenseServer_V2.01", "127.0.0.1", ""},
      {"findtorvanelicenseserver_V2.00", "127.0.0.1", ""},
      {"FindTorvaneLicenseServer_V2.00__", "127.0.0.1", ""},
      {"FindTorvaneLicenseServer_V2.00_123", "255.255.255.255", Started},
      {"FindTorvaneLicenseServer_V2.00_123_9", "127.0.0.1", ""},
      {"FindTorvaneLicenseServer_V2.00x", "127.0.0.1", ""},
      {"FindTorvaneLicenseServer_V2.0", "127.0.0.1", ""},
      {"FindTorvaneLicenseServer_V2.000", "127.0.0.1", ""},
      {"FindTorvaneLicenseServer_V2.00x_123", "255.255.255.255", ""},
      {"FindTorvaneLicenseServer_V2.0_123", "255.255.255.255", ""},
      {"FindTorvaneLicenseServer_V2.000_123", "255.255.255.255", ""},
  };
  for (const Exchange& exchange : cases) ExpectExchange(exchange);
  EXPECT_EQ(ErrorBoxes, 0);
}

TEST_F(Responder, DropsOversizedDatagramsAndServesTheNextAtOnce) {
  // 1023 bytes still fit the receive and are judged by the text before the padding NULs. 1024
  // bytes and more get no answer, and the plain request right after each must still get Ready
  // within the normal wait.
  for (size_t size : {1023u, 1024u, 1500u, 4000u}) {
    std::string datagram = "FindTorvaneLicenseServer_V2.00";
    datagram.resize(size, '\0');  // judged by the text before the NUL when it fits
    ExpectExchange({datagram, "127.0.0.1", size <= 1023 ? Ready : ""});
    ExpectExchange({"FindTorvaneLicenseServer_V2.00", "127.0.0.1", Ready});
  }
  EXPECT_EQ(ErrorBoxes, 0) << "an oversized datagram must not stop the responder behind a box";
}

// The probe carries this process's own token, which the responder leaves unanswered. So
// ServerProbe finds no other server and returns only after its time-out, which the 1500 ms check
// measures.
TEST_F(Responder, OwnProbeIsIgnoredAndALoneServerRuns) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ServerProbe());
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(AnotherServerRunning, 0);
  // It waited for its time-out instead of taking its own probe for an answer.
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_EQ(ErrorBoxes, 0);
}

// The probe has now set the token. The own token gets no answer, with or without a trailing
// underscore. Another token, or an empty one after the underscore, gets Started, and the bare
// version still gets Ready.
TEST_F(Responder, AnswersForeignProbesOnlyAfterTheProbe) {
  std::string token = CurrentServerToken();
  ASSERT_FALSE(token.empty());
  // Any token other than the own one will do: "2" if the own token is "1", else "1".
  std::string other = token == "1" ? "2" : "1";
  ExpectExchange({"FindTorvaneLicenseServer_V2.00_" + token, "255.255.255.255", ""});
  ExpectExchange({"FindTorvaneLicenseServer_V2.00_" + token + "_", "127.0.0.1", ""});
  ExpectExchange({"FindTorvaneLicenseServer_V2.00_" + other, "255.255.255.255", Started});
  ExpectExchange({"FindTorvaneLicenseServer_V2.00__", "127.0.0.1", Started});
  ExpectExchange({"FindTorvaneLicenseServer_V2.00", "127.0.0.1", Ready});
}
}  // namespace
