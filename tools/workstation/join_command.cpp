/*
 * Runs the join command. It converts the name for the wire, builds the tagged join request and
 * finds the server (the given host, or the first broadcast responder). It then connects, sends the
 * join, and exchanges a keep-alive every interval until a stop is requested or an exchange fails.
 * Verdicts from check_steps decide each step and supply the printed cause. A requested stop sends
 * the exit message before closing; a lost session closes without it and returns ExitFailed.
 */
#include <cstdio>

#include "tools/workstation/check_steps.h"
#include "tools/workstation/commands.h"
#include "tools/workstation/name_text.h"
#include "tools/workstation/request_tag.h"
#include "tools/workstation/stop_signal.h"
#include "tools/workstation/workstation_client.h"

// With a host this only resolves it. Without one it broadcasts and takes the first distinct
// responder. That responder's address text is resolved again into server, which also sets the
// port.
static bool FindServer(const char* host, sockaddr_in* server) {
  std::string problem;
  if (host) {
    if (ResolveServerHost(host, server, &problem)) return true;
    std::printf("Cannot join %s: %s.\n", host, problem.c_str());
    return false;
  }
  std::printf("Looking for a license server (broadcast to UDP port 55555)...\n");
  std::fflush(stdout);
  DiscoveryResult found = DiscoverServers(nullptr, DiscoveryWaitMs);
  if (found.servers.empty()) {
    std::printf("No license server answered. Likely causes: the server is not running, a firewall blocks "
                "UDP port 55555, or the server is on another subnet (name its address instead).\n");
    return false;
  }
  if (found.servers.size() > 1) {
    std::printf("%u servers answered; using the first.\n", static_cast<unsigned>(found.servers.size()));
  }
  ResolveServerHost(found.servers.front().c_str(), server, &problem);
  std::printf("Found the license server at %s.\n", found.servers.front().c_str());
  return true;
}

int RunJoin(const char* name, const char* host) {
  const std::string tag = NewRequestTag();
#ifdef _WIN32
  const std::string sent = name;  // the command line is in the system's code page already
#else
  const WireName wire = NameForWire(name);
  if (!wire.unmappable.empty()) {
    std::fprintf(stderr, "Warning: Windows-1252 cannot hold \"%s\" of the name; each such character is sent as '?'.\n",
                 wire.unmappable.c_str());
  }
  const std::string sent = wire.bytes;
#endif
  // An empty request means JoinRequestText refused the name. This check runs before any network
  // use, so a bad name returns ExitUsage at once.
  const std::string request = JoinRequestText(sent, tag);
  if (request.empty()) {
    std::printf("The workstation name cannot contain \"~\" and must be shorter than 1000 characters.\n");
    return ExitUsage;
  }
  // Installed before the session starts, so Ctrl-C ends the keep-alive loop instead of killing the
  // process.
  InstallStopHandler();
  sockaddr_in server;
  if (!FindServer(host, &server)) return ExitFailed;
  const std::string address = AddressText(server);

  ConnectResult connection = ConnectToServer(server, ConnectTimeoutMs);
  StepVerdict connected = JudgeConnect(connection, address);
  if (!connected.ok) {
    std::printf("Cannot connect: %s.\nLikely cause: %s.\n", connected.detail.c_str(), connected.cause.c_str());
    return ExitFailed;
  }
  Exchange join = ExchangeMessage(connection.socket, request.c_str(), AnswerTimeoutMs);
  StepVerdict joined = JudgeJoin(join, tag);
  if (!joined.ok) {
    std::printf("Not admitted: %s.\nLikely cause: %s.\n", joined.detail.c_str(), joined.cause.c_str());
    closesocket(connection.socket);
    return ExitFailed;
  }
  std::printf("Joined the license server at %s as \"%s\": session id %s.\n", address.c_str(), name,
              join.answer.sessionNumber.c_str());
  std::printf("Keeping the session alive every %lu s; press Ctrl-C to leave.\n", KeepAliveIntervalMs / 1000);
  std::fflush(stdout);

  int code = ExitOk;
  for (;;) {
    // StopRequested is checked after the sleep because SleepUnlessStopped returns early on a stop;
    // no keep-alive is sent in that case.
    SleepUnlessStopped(KeepAliveIntervalMs);
    if (StopRequested()) break;
    StepVerdict alive = JudgeKeepAlive(ExchangeMessage(connection.socket, KeepAliveMessage, AnswerTimeoutMs));
    if (!alive.ok) {
      std::printf("Lost the session: %s.\nLikely cause: %s.\n", alive.detail.c_str(), alive.cause.c_str());
      code = ExitFailed;
      break;
    }
  }
  // Only a requested stop reaches this point with ExitOk. The exit message is sent without waiting
  // for the server's reaction.
  if (code == ExitOk) {
    SendMessageFrame(connection.socket, ExitMessage);
    std::printf("Left the license server at %s.\n", address.c_str());
  }
  closesocket(connection.socket);
  return code;
}
