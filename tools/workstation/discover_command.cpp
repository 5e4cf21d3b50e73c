/*
 * Runs the discover command. It resolves the optional host, then runs one discovery round, either
 * aimed at that host or broadcast, and prints every license server that answered. Replies that are
 * not ServerReady are listed as ignored. The exit code is ExitOk only when at least one server
 * answered.
 */
#include <cstdio>

#include "tools/workstation/commands.h"
#include "tools/workstation/workstation_client.h"

int RunDiscover(const char* host) {
  sockaddr_in target;
  if (host) {
    std::string problem;
    if (!ResolveServerHost(host, &target, &problem)) {
      std::printf("Cannot look for a server at %s: %s.\n", host, problem.c_str());
      return ExitFailed;
    }
    std::printf("Asking %s for a license server (UDP port 55555, %lu s)...\n", AddressText(target).c_str(),
                DiscoveryWaitMs / 1000);
  } else {
    std::printf("Looking for license servers (broadcast to UDP port 55555, %lu s)...\n", DiscoveryWaitMs / 1000);
  }
  // Flushing before the blocking wait makes the progress line appear during the seconds
  // DiscoverServers takes.
  std::fflush(stdout);
  // A null target makes DiscoverServers broadcast instead of asking one address.
  DiscoveryResult found = DiscoverServers(host ? &target : nullptr, DiscoveryWaitMs);
  if (!found.sent) {
    std::printf("The discovery request could not be sent (error %d): check this workstation's network connection.\n",
                found.sendError);
    return ExitFailed;
  }
  for (const std::string& other : found.otherAnswers) std::printf("Ignored answer from %s\n", other.c_str());
  if (found.servers.empty()) {
    std::printf("No license server answered.\n");
    std::printf("Likely causes: the server is not running, a firewall blocks UDP port 55555, or the server "
                "is on another subnet (broadcasts do not cross routers; name its address instead).\n");
    return ExitFailed;
  }
  // servers holds each responding address once, so the count is of distinct addresses, not of
  // replies.
  const unsigned count = static_cast<unsigned>(found.servers.size());
  std::printf("Found %u license server%s:\n", count, count == 1 ? "" : "s");
  for (const std::string& server : found.servers) std::printf("  %s\n", server.c_str());
  return ExitOk;
}
