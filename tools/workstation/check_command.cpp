/*
 * Runs the five-step workstation check against one server: UDP discovery, a TCP connection, a
 * join, a keep-alive and an exit, stopping at the first step that fails. Each step's raw result
 * goes to its judge, and the verdict goes to Report, which prints it and returns whether to go on.
 * The join, keep-alive and exit all use the connection opened in step 2, which is closed once
 * those steps end.
 */
#include <cstdio>
#include <string>

#include "tools/workstation/check_steps.h"
#include "tools/workstation/commands.h"
#include "tools/workstation/request_tag.h"
#include "tools/workstation/workstation_client.h"

namespace {

const int StepCount = 5;

// The name the check joins under, so the server's table shows who tested.
std::string CheckName() {
  char host[256] = {0};
  // The buffer is zeroed and one byte is held back, so the name stays terminated even if
  // gethostname truncates it.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "CHECK";
  return std::string("CHECK-") + host;
}

// Prints the step's line; on failure also the step and its likely cause.
bool Report(int step, const char* title, const StepVerdict& verdict) {
  std::printf("[%d/%d] %-34s %s (%s)\n", step, StepCount, title, verdict.ok ? "OK" : "FAILED", verdict.detail.c_str());
  if (!verdict.ok) {
    std::printf("\nThe check failed at step %d: %s.\nLikely cause: %s.\n", step, title, verdict.cause.c_str());
  }
  // Flushing shows each line before the next step blocks on the network.
  std::fflush(stdout);
  return verdict.ok;
}

}  // namespace

int RunCheck(const char* host) {
  sockaddr_in server;
  std::string problem;
  if (!ResolveServerHost(host, &server, &problem)) {
    std::printf("Cannot check %s: %s.\n", host, problem.c_str());
    return ExitFailed;
  }
  const std::string address = AddressText(server);
  std::printf("Checking the license server at %s (port 55555)\n", address.c_str());
  std::fflush(stdout);

  DiscoveryResult discovery = DiscoverServers(&server, DiscoveryWaitMs);
  ConnectResult hint;
  if (discovery.servers.empty() && discovery.sent) {
    // Tells a stopped server from a blocked UDP port.
    hint = ConnectToServer(server, ConnectTimeoutMs);
    // Only the connect outcome matters here; the socket is closed at once, and step 2 opens its
    // own.
    if (hint.connected) closesocket(hint.socket);
  }
  if (!Report(1, "Discovery answer (UDP 55555)", JudgeDiscovery(discovery, address, hint))) return ExitFailed;

  ConnectResult connection = ConnectToServer(server, ConnectTimeoutMs);
  if (!Report(2, "Connection (TCP 55555)", JudgeConnect(connection, address))) return ExitFailed;

  const std::string tag = NewRequestTag();
  const std::string name = CheckName();
  std::string request = JoinRequestText(name, tag);
  // Falls back to the bare name when the host-based name cannot travel, for example when it
  // contains "~".
  if (request.empty()) request = JoinRequestText("CHECK", tag);
  Exchange join = ExchangeMessage(connection.socket, request.c_str(), AnswerTimeoutMs);
  // The && makes the keep-alive exchange run only after the join has passed.
  bool ok = Report(3, "Join (protocol V2.00)", JudgeJoin(join, tag)) &&
            Report(4, "Keep-alive answered", JudgeKeepAlive(ExchangeMessage(connection.socket, KeepAliveMessage, AnswerTimeoutMs)));
  if (ok) {
    bool sent = SendMessageFrame(connection.socket, ExitMessage);
    int error = 0;
    // An EXIT that was not sent yields Failed, which JudgeExit, given sent as false, reports as a
    // failure.
    ReceiveOutcome afterExit = sent ? WaitForServerClose(connection.socket, AnswerTimeoutMs, &error) : ReceiveOutcome::Failed;
    ok = Report(5, "Exit", JudgeExit(sent, afterExit));
  }
  closesocket(connection.socket);
  if (!ok) return ExitFailed;
  std::printf("\nAll steps passed: this workstation can use the license server at %s.\n", address.c_str());
  return ExitOk;
}
