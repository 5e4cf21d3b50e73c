/*
 * Feeds hand-built discovery, connect and exchange results to the step judges. For each verdict it
 * checks whether it passes and, when it fails, that its cause mentions the expected phrase.
 * Connected and NotConnected build connect results, Discovery builds a UDP probe outcome, Answered
 * builds a received and parsed frame, and NoFrame builds a receive that produced none. All
 * verdicts are computed while the parameter list is built, before any test body runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/workstation/check_steps.h"

namespace {

ConnectResult Connected() {
  ConnectResult result;
  result.connected = true;
  return result;
}

ConnectResult NotConnected(ConnectFailure failure) {
  ConnectResult result;
  result.failure = failure;
  return result;
}

DiscoveryResult Discovery(bool sent, std::vector<std::string> servers, std::vector<std::string> others = {}) {
  DiscoveryResult result;
  result.sent = sent;
  result.servers = servers;
  result.otherAnswers = others;
  return result;
}

// With plain set, only the first character goes into the zeroed frame, so "_" gives the unencoded
// keep-alive frame; otherwise the text is encoded and the encoder's result is not checked.
Exchange Answered(const char* text, bool plain = false) {
  unsigned char frame[WorkstationFrameSize] = {0};
  if (plain) {
    frame[0] = static_cast<unsigned char>(text[0]);
  } else {
    EncodeMessageFrame(text, frame);
  }
  Exchange exchange;
  exchange.outcome = ReceiveOutcome::Frame;
  exchange.answer = ParseAnswerFrame(frame);
  return exchange;
}

// In the cases below, NoFrame stands for receives that ended without a frame: Closed maps to an
// unaccepted connection, TimedOut to an overloaded server and Failed to a reset.
Exchange NoFrame(ReceiveOutcome outcome) {
  Exchange exchange;
  exchange.outcome = outcome;
  return exchange;
}

struct VerdictCase {
  const char* name;
  StepVerdict verdict;
  bool ok;
  const char* causeMentions;  // part of the likely cause; empty for passing steps
};

class CheckVerdict : public ::testing::TestWithParam<VerdictCase> {};

// The cause is matched by substring, so rewording the rest of a cause keeps these cases passing; a
// passing step must carry no cause at all.
TEST_P(CheckVerdict, NamesTheLikelyCause) {
  const VerdictCase& c = GetParam();
  EXPECT_EQ(c.ok, c.verdict.ok) << c.verdict.detail;
  if (c.ok) {
    EXPECT_TRUE(c.verdict.cause.empty());
  } else {
    EXPECT_NE(std::string::npos, c.verdict.cause.find(c.causeMentions)) << c.verdict.cause;
  }
}

// This is only the address text handed to the judges, which here receive hand-built results.
const std::string Host = "10.0.0.5";

// When discovery was sent but nobody answered, the TCP hint picks the cause: an open port blames a
// UDP firewall, a refusal a stopped server, and a timeout another subnet. A join must echo the tag
// it sent, so an answer with 41 for tag 42 fails. For the exit step, a close or a reset after EXIT
// both pass, a timeout or another frame means the server ignored it, and an EXIT that was never
// sent fails with its own cause.
INSTANTIATE_TEST_SUITE_P(
    Steps, CheckVerdict,
    ::testing::Values(
        VerdictCase{"DiscoveryAnswered", JudgeDiscovery(Discovery(true, {Host}), Host, {}), true, ""},
        VerdictCase{"DiscoveryNotSent", JudgeDiscovery(Discovery(false, {}), Host, {}), false, "no working network"},
        VerdictCase{"DiscoverySilentButTcpOpen", JudgeDiscovery(Discovery(true, {}), Host, Connected()), false,
                    "firewall blocks UDP port 55555"},
        VerdictCase{"DiscoverySilentTcpRefused",
                    JudgeDiscovery(Discovery(true, {}), Host, NotConnected(ConnectFailure::Refused)), false,
                    "not running"},
        VerdictCase{"DiscoverySilentTcpTimedOut",
                    JudgeDiscovery(Discovery(true, {}), Host, NotConnected(ConnectFailure::TimedOut)), false,
                    "another subnet"},
        VerdictCase{"DiscoveryOtherAnswer", JudgeDiscovery(Discovery(true, {}, {Host + ": Hello"}), Host, {}), false,
                    "not a license server"},
        VerdictCase{"Connected", JudgeConnect(Connected(), Host), true, ""},
        VerdictCase{"ConnectRefused", JudgeConnect(NotConnected(ConnectFailure::Refused), Host), false,
                    "listener is not running"},
        VerdictCase{"ConnectTimedOut", JudgeConnect(NotConnected(ConnectFailure::TimedOut), Host), false,
                    "firewall blocks TCP port 55555"},
        VerdictCase{"ConnectUnreachable", JudgeConnect(NotConnected(ConnectFailure::Unreachable), Host), false,
                    "no network path"},
        VerdictCase{"JoinAdmitted", JudgeJoin(Answered("ADDED~42~0"), "42"), true, ""},
        VerdictCase{"JoinOtherTag", JudgeJoin(Answered("ADDED~41~0"), "42"), false, "mixed up"},
        VerdictCase{"JoinWrongVersion", JudgeJoin(Answered("WrongVersion~"), "42"), false, "version mismatch"},
        VerdictCase{"JoinClosed", JudgeJoin(NoFrame(ReceiveOutcome::Closed), "42"), false, "did not accept"},
        VerdictCase{"JoinTimedOut", JudgeJoin(NoFrame(ReceiveOutcome::TimedOut), "42"), false, "overloaded"},
        VerdictCase{"JoinReset", JudgeJoin(NoFrame(ReceiveOutcome::Failed), "42"), false, "reset"},
        VerdictCase{"JoinAnsweredKeepAlive", JudgeJoin(Answered("_", true), "42"), false, "not a license server"},
        VerdictCase{"KeepAliveAnswered", JudgeKeepAlive(Answered("_", true)), true, ""},
        VerdictCase{"KeepAliveEncodedUnderscore", JudgeKeepAlive(Answered("_")), false, "not a license server"},
        VerdictCase{"KeepAliveTimedOut", JudgeKeepAlive(NoFrame(ReceiveOutcome::TimedOut)), false, "overloaded"},
        VerdictCase{"KeepAliveClosed", JudgeKeepAlive(NoFrame(ReceiveOutcome::Closed)), false, "did not accept"},
        VerdictCase{"ExitClosed", JudgeExit(true, ReceiveOutcome::Closed), true, ""},
        VerdictCase{"ExitReset", JudgeExit(true, ReceiveOutcome::Failed), true, ""},
        VerdictCase{"ExitKeptOpen", JudgeExit(true, ReceiveOutcome::TimedOut), false, "did not take the exit"},
        VerdictCase{"ExitAnswered", JudgeExit(true, ReceiveOutcome::Frame), false, "did not take the exit"},
        VerdictCase{"ExitNotSent", JudgeExit(false, ReceiveOutcome::Failed), false, "broke"}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

}  // namespace
