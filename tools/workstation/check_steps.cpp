/*
 * Turns the raw outcome of each connectivity step (discovery, connect, join, keep-alive, exit)
 * into a StepVerdict: OK or FAILED, a detail of what was seen and, on failure, the likely cause.
 * Passed and Failed build the verdicts. FailedExchange gathers the ways a request on an open
 * connection can end without the expected answer, so JudgeJoin and JudgeKeepAlive only test for
 * their own answer kinds and pass everything else to it. JudgeDiscovery also reads the result of a
 * separate TCP connect to tell a stopped server from a blocked UDP port.
 */
#include "tools/workstation/check_steps.h"

namespace {

// ok must be set here because StepVerdict defaults to false; cause stays empty on success.
StepVerdict Passed(const std::string& detail) {
  StepVerdict verdict;
  verdict.ok = true;
  verdict.detail = detail;
  return verdict;
}

// Leaves ok at its default of false, so every verdict built here reads as FAILED.
StepVerdict Failed(const std::string& detail, const std::string& cause) {
  StepVerdict verdict;
  verdict.detail = detail;
  verdict.cause = cause;
  return verdict;
}

// The common ways an exchange on an open connection goes wrong.
StepVerdict FailedExchange(const Exchange& exchange, const std::string& what) {
  // what names the request inside the messages; for example "join request" gives "no answer to the
  // join request in time".
  switch (exchange.outcome) {
    case ReceiveOutcome::Closed:
      return Failed("the server closed the connection without answering the " + what,
                    "the server did not accept the message; if this repeats, the server and this "
                    "workstation may not speak the same protocol");
    case ReceiveOutcome::TimedOut:
      return Failed("no answer to the " + what + " in time",
                    "the server is overloaded or its message handling is held up (for example by "
                    "another workstation that does not read its answers); try again, or restart the server");
    case ReceiveOutcome::Failed:
      return Failed("the connection broke during the " + what + " (error " + std::to_string(exchange.error) + ")",
                    "the connection was reset: the server stopped, or a firewall or network device "
                    "cut the connection");
    // A whole frame arrived but the caller rejected its kind, so the code falls through to report
    // the decoded text.
    case ReceiveOutcome::Frame:
      break;
  }
  // Reached only for a Frame whose kind the caller did not accept; the text is quoted so the
  // administrator sees what actually answered.
  return Failed("unexpected answer to the " + what + ": \"" + exchange.answer.text + "\"",
                "the program answering on port 55555 is not a license server of protocol version V2.00");
}

}  // namespace

// The checks run from most to least certain. Any ServerReady passes. An unsent request blames the
// local side. A wrong answer on the port comes next. Only then does the TCP hint choose between a
// blocked UDP port, no listener, and the catch-all.
StepVerdict JudgeDiscovery(const DiscoveryResult& discovery, const std::string& host,
                           const ConnectResult& tcpHint) {
  if (!discovery.servers.empty()) {
    // Only the first responder is reported. When it differs from the text the user gave, for
    // example because host was given as a name and the reply came from its numeric address, the
    // detail says so.
    std::string detail = "\"ServerReady\" from " + discovery.servers.front();
    if (discovery.servers.front() != host) detail += " (another address of " + host + ")";
    return Passed(detail);
  }
  if (!discovery.sent) {
    return Failed("the discovery request could not be sent (error " + std::to_string(discovery.sendError) + ")",
                  "this workstation has no working network connection to " + host +
                      ", or a local firewall blocks outgoing UDP");
  }
  std::string detail = "no \"ServerReady\" answer from " + host + " on UDP port 55555";
  if (!discovery.otherAnswers.empty()) {
    return Failed(detail + "; got \"" + discovery.otherAnswers.front() + "\" instead",
                  "the program answering on UDP port 55555 is not a license server of version V2.00");
  }
  // A successful TCP connect proves the machine and port are reachable, so the missing UDP answer
  // points to a filter.
  if (tcpHint.connected) {
    return Failed(detail,
                  "the server is running (TCP port 55555 accepts connections) but its discovery answer "
                  "does not arrive: a firewall blocks UDP port 55555 on the server or on the way");
  }
  // Refused means the host actively rejected the connection, so it is reachable but nothing
  // listens on the port.
  if (tcpHint.failure == ConnectFailure::Refused) {
    return Failed(detail,
                  "nothing listens on port 55555 of " + host +
                      ": the license server is not running there (start it, or check the host name)");
  }
  // A timeout, an unreachable host or any other connect failure leaves all three causes open.
  return Failed(detail,
                "the license server is not running on " + host +
                    ", a firewall blocks UDP port 55555, or the host is on another subnet that "
                    "this workstation cannot reach");
}

// Maps each ConnectFailure to its own cause. Other falls through to the generic message, which
// carries the raw error code.
StepVerdict JudgeConnect(const ConnectResult& connect, const std::string& host) {
  if (connect.connected) return Passed("connected to " + host + " on TCP port 55555");
  switch (connect.failure) {
    case ConnectFailure::Refused:
      return Failed("connection refused by " + host,
                    "the server's session listener is not running: the server failed to start it "
                    "(another program may hold TCP port 55555), or the server stopped accepting "
                    "connections; restart the server");
    case ConnectFailure::TimedOut:
      return Failed("no reply to the connection attempt",
                    "a firewall blocks TCP port 55555 on the server or on the way");
    case ConnectFailure::Unreachable:
      return Failed("no route to " + host + " (error " + std::to_string(connect.error) + ")",
                    "this workstation has no network path to the server: check its network "
                    "connection, address and gateway");
    case ConnectFailure::Other:
      break;
  }
  return Failed("connect failed (error " + std::to_string(connect.error) + ")",
                "the network refused the connection to TCP port 55555 of " + host);
}

// Passes only on an Added answer whose tag equals the one sent, for example sentTag "4711" and
// answer tag "4711". An Added answer with another tag fails because it belongs to a different
// request. WrongVersion gets its own cause. Any other kind, or no frame at all, goes to
// FailedExchange.
StepVerdict JudgeJoin(const Exchange& join, const std::string& sentTag) {
  if (join.outcome == ReceiveOutcome::Frame) {
    const ServerAnswer& answer = join.answer;
    if (answer.kind == AnswerKind::Added) {
      if (answer.tag != sentTag) {
        return Failed("admitted, but the answer carries the tag \"" + answer.tag + "\" instead of \"" + sentTag + "\"",
                      "the server mixed up the answers of two workstations");
      }
      return Passed("admitted, session id " + answer.sessionNumber);
    }
    if (answer.kind == AnswerKind::WrongVersion) {
      return Failed("the server answered \"WrongVersion~\"",
                    "version mismatch: the server does not accept protocol version V2.00; install "
                    "matching versions of the server and the workstation software");
    }
  }
  return FailedExchange(join, "join request");
}

// Only a frame parsed as KeepAlive passes; any other frame is reported with its text by
// FailedExchange.
StepVerdict JudgeKeepAlive(const Exchange& keepAlive) {
  if (keepAlive.outcome == ReceiveOutcome::Frame && keepAlive.answer.kind == AnswerKind::KeepAlive) {
    return Passed("answered \"_\"");
  }
  return FailedExchange(keepAlive, "keep-alive");
}

// Here success means the connection ends. Closed or Failed after the exit message passes. A
// timeout means the server kept the session open. An arriving frame means it answered instead of
// closing.
StepVerdict JudgeExit(bool sent, ReceiveOutcome afterExit) {
  if (!sent) {
    return Failed("the exit message could not be sent", "the connection broke before the exit message");
  }
  switch (afterExit) {
    case ReceiveOutcome::Closed:
    case ReceiveOutcome::Failed:  // a reset also ends the session
      return Passed("the server ended the session");
    case ReceiveOutcome::TimedOut:
      return Failed("the server kept the connection open after the exit message",
                    "the server did not take the exit message; it drops the session after 30 s of silence");
    case ReceiveOutcome::Frame:
      break;
  }
  return Failed("the server answered the exit message", "the server did not take the exit message");
}
