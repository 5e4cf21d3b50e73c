/*
 * Keeps, for each IPv4 address, the last time the responder answered that standby server's probe,
 * so the page can list them. Once StartNotingStandbys has plugged in ProbeNoted, the responder
 * thread writes through NoteStandbyProbe while the page reads through StandbysSeen, both under
 * SeenMutex.
 */
#include "daemon/common/standbys_seen.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "net/probes_seen.h"

namespace {
std::mutex SeenMutex;  // the responder writes, the page reads
// Never destroyed: the responder thread is not joined at the exit.
std::map<uint32_t, std::time_t>& LastProbe = *new std::map<uint32_t, std::time_t>();

// Strictly more than StandbyForgetSeconds: last heard at 1000, it is still seen at 1120 and gone
// at 1121.
bool Gone(std::time_t lastProbeAt, std::time_t now) { return now - lastProbeAt > StandbyForgetSeconds; }

void ForgetGone(std::time_t now) {
  for (auto it = LastProbe.begin(); it != LastProbe.end();) {
    if (Gone(it->second, now)) it = LastProbe.erase(it);
    else ++it;
  }
}

std::string Dotted(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

void ProbeNoted(uint32_t address) { NoteStandbyProbe(address, std::time(nullptr)); }
}  // namespace

void NoteStandbyProbe(uint32_t address, std::time_t now) {
  std::lock_guard<std::mutex> hold(SeenMutex);
  ForgetGone(now);
  // Gone entries are dropped first to make room; at the limit a new address is ignored, but known
  // ones still refresh.
  if (LastProbe.size() >= StandbysSeenLimit && LastProbe.find(address) == LastProbe.end()) return;
  LastProbe[address] = now;
}

std::vector<StandbySeen> StandbysSeen(std::time_t now) {
  std::lock_guard<std::mutex> hold(SeenMutex);
  std::vector<StandbySeen> seen;
  for (const auto& entry : LastProbe) {
    if (!Gone(entry.second, now)) seen.push_back({Dotted(entry.first), entry.second});
  }
  return seen;
}

void StartNotingStandbys() { PlugInServerProbeSeen(ProbeNoted); }

void ForgetStandbys() {
  std::lock_guard<std::mutex> hold(SeenMutex);
  LastProbe.clear();
}
