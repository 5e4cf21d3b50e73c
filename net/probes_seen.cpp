#include "net/probes_seen.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/discovery_texts.h"

namespace {
struct ProbeSeen {
  uint32_t address;
  std::string token;
};
std::mutex ProbesSeenMutex;  // the responder writes, the starting thread reads
// Never destroyed: the responder thread is not joined and may still note a
// probe while the process exits.
std::vector<ProbeSeen>& ProbesSeen = *new std::vector<ProbeSeen>();
// Two servers starting at once is the case that matters; a flood of probes
// needs no room beyond this.
const size_t ProbesSeenLimit = 64;
std::atomic<void (*)(uint32_t)> ServerProbeSeen(nullptr);
}  // namespace

void ForgetProbesSeen() {
  std::lock_guard<std::mutex> hold(ProbesSeenMutex);
  ProbesSeen.clear();
}

void PlugInServerProbeSeen(void (*seen)(uint32_t address)) { ServerProbeSeen.store(seen); }

void NoteProbeSeen(const sockaddr_in& sender, const char* probe) {
  if (void (*seen)(uint32_t) = ServerProbeSeen.load()) seen(ntohl(sender.sin_addr.s_addr));
  const char* token = std::strrchr(probe, DiscoverySeparator);
  std::lock_guard<std::mutex> hold(ProbesSeenMutex);
  if (ProbesSeen.size() >= ProbesSeenLimit) return;
  ProbesSeen.push_back(ProbeSeen{ntohl(sender.sin_addr.s_addr), token ? token + 1 : ""});
}

bool ProbeSeenFrom(uint32_t address, std::string* token) {
  std::lock_guard<std::mutex> hold(ProbesSeenMutex);
  for (const ProbeSeen& seen : ProbesSeen) {
    if (seen.address != address) continue;
    *token = seen.token;
    return true;
  }
  return false;
}

static bool TokenBelow(const std::string& left, const std::string& right) {
  // Decimal numbers without leading zeros: the shorter one is the smaller.
  if (left.size() != right.size()) return left.size() < right.size();
  return left < right;
}

bool WinsTieBreak(uint32_t ownAddress, const std::string& ownToken, uint32_t otherAddress,
                  const std::string& otherToken) {
  if (ownAddress != otherAddress) return ownAddress < otherAddress;
  return TokenBelow(ownToken, otherToken);
}
