/*
 * Checks the two decisions the discovery responder makes for each datagram. ClassifyDiscovery
 * compares the text with the probe's fixed name and version, matched whole and case-sensitively,
 * and with the responder's own token. A bare probe, with or without a trailing underscore, means
 * ServerReady; a probe carrying a different token means ServerAlreadyStarted; anything else,
 * including a probe with the responder's own token, gets None. JudgeDiscoveryReceive turns one
 * receive's byte count, truncation flag and error code into classify, drop silently or show an
 * error.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "net/discovery.h"
#include "platform/sockets.h"

namespace {
// text is the datagram as received; token is the responder's own token, "" before it has drawn
// one.
struct ClassifyCase {
  const char* text;
  const char* token;
  DiscoveryAnswer answer;
};

// Prints both the text and the token so a failing row shows what was compared.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << "'" << c.text << "' with token '" << c.token << "'"; }

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, AnswersByTheFields) {
  EXPECT_EQ(ClassifyDiscovery(GetParam().text, GetParam().token), GetParam().answer) << "'" << GetParam().text << "'";
}

// Short aliases keep each table row on one line.
const DiscoveryAnswer Ready = DiscoveryAnswer::ServerReady;
const DiscoveryAnswer Started = DiscoveryAnswer::ServerAlreadyStarted;
const DiscoveryAnswer None = DiscoveryAnswer::None;

// With own token "456", "_123" gives Started; with own token "123" the same text gives None, since
// that probe carries the responder's own token. "_123_9" has a field after the token and is None.
// With no token drawn, any non-empty token such as "0" counts as another server's, but an empty
// token field does not.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, ClassifyTest,
    ::testing::Values(ClassifyCase{"FindTorvaneLicenseServer_V2.00", "456", Ready},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00_", "456", Ready},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.01", "456", None},
                      ClassifyCase{"findtorvanelicenseserver_V2.00", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServer", "456", None},
                      ClassifyCase{"", "456", None},
                      ClassifyCase{"_", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00_123", "456", Started},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00_123", "123", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00_123_", "456", Started},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00_123_", "123", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00_123_9", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.01_123", "456", None},
                      // The version is compared whole: no prefix, no extra character.
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00x", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.0", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.000", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00x_123", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.0_123", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.000_123", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServe_V2.00", "456", None},
                      ClassifyCase{"FindTorvaneLicenseServerX_V2.00", "456", None},
                      ClassifyCase{"_FindTorvaneLicenseServer_V2.00", "456", None},
                      // Before the probe has drawn a token:
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00__", "", None},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00_0", "", Started},
                      ClassifyCase{"FindTorvaneLicenseServer_V2.00_123", "", Started}));

// What the responder does after one receive; the "port unreachable" row
// cannot be provoked under Wine, so it is tested here.
struct ReceiveCase {
  // name labels the row in failure output, since this suite has no PrintTo.
  const char* name;
  int received;
  bool tooLong;
  int error;
  DiscoveryReceive outcome;
};

class ReceiveTest : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveTest, JudgesTheReceiveResult) {
  EXPECT_EQ(JudgeDiscoveryReceive(GetParam().received, GetParam().tooLong, GetParam().error), GetParam().outcome)
      << GetParam().name;
}

#ifdef _WIN32
// The rows use this platform's code for a stale port unreachable and one for some other failure.
const int StaleUnreachable = WSAECONNRESET;
const int OtherFailure = WSAENOTSOCK;
#else
const int StaleUnreachable = ECONNREFUSED;
const int OtherFailure = EBADF;
#endif

// A byte count of 0 is still a datagram to classify. The truncation flag drops the datagram
// whether the count looks valid or is SOCKET_ERROR. Among failures, only the stale
// port-unreachable code is dropped silently; any other is shown.
INSTANTIATE_TEST_SUITE_P(
    Results, ReceiveTest,
    ::testing::Values(ReceiveCase{"datagram", 30, false, 0, DiscoveryReceive::Classify},
                      ReceiveCase{"empty datagram", 0, false, 0, DiscoveryReceive::Classify},
                      ReceiveCase{"exactly 1023 bytes", 1023, false, 0, DiscoveryReceive::Classify},
                      ReceiveCase{"too long", 1023, true, 0, DiscoveryReceive::DropSilently},
                      ReceiveCase{"too long, reported as failure", SOCKET_ERROR, true, 0, DiscoveryReceive::DropSilently},
                      ReceiveCase{"stale port unreachable", SOCKET_ERROR, false, StaleUnreachable,
                                  DiscoveryReceive::DropSilently},
                      ReceiveCase{"other failure", SOCKET_ERROR, false, OtherFailure, DiscoveryReceive::ShowError}));
}  // namespace
