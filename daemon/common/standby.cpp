#include "daemon/common/standby.h"

#include <cstdlib>
#include <mutex>

#include "net/discovery.h"

namespace {
std::mutex StandbyMutex;  // the status writer reads from its own thread
std::string StoodByFor;
std::time_t StateSince = 0;
}  // namespace

unsigned long StandbyProbeInterval() {
  const char* forTests = std::getenv("TRV_TEST_STANDBY_PROBE_MS");
  if (forTests && *forTests) {
    const unsigned long shorter = std::strtoul(forTests, nullptr, 10);
    if (shorter > 0 && shorter < StandbyProbeIntervalMs) return shorter;
  }
  return StandbyProbeIntervalMs;
}

std::string StandingByText(const std::string& address) {
  return "Standing by: the server at " + address + " serves the network";
}

std::string TakingOverText(const std::string& address) { return "Taking over from " + address; }

void SetStandingBy(const std::string& address) {
  std::lock_guard<std::mutex> hold(StandbyMutex);
  if (StoodByFor.empty() != address.empty()) StateSince = std::time(nullptr);
  StoodByFor = address;
}

std::string StandingByFor(std::time_t* since) {
  std::lock_guard<std::mutex> hold(StandbyMutex);
  *since = StateSince;
  return StoodByFor;
}

std::string StandbyStatusText() {
  std::lock_guard<std::mutex> hold(StandbyMutex);
  return StoodByFor.empty() ? std::string() : StandingByText(StoodByFor) + "\n";
}

bool ProbeForAnotherServer(std::string* address) {
  AnotherServerRunning = 0;
  AnotherServerAddress[0] = '\0';
  ServerProbe();  // a probe that fails is one that nobody answered
  if (!AnotherServerRunning) return false;
  *address = AnotherServerAddress;
  return true;
}

bool StandByUntilFree(std::string* address, bool (*waitForStop)(unsigned long milliseconds),
                      void (*standingBy)(const std::string& address)) {
  for (;;) {
    if (waitForStop(StandbyProbeInterval())) return false;
    std::string answered;
    if (!ProbeForAnotherServer(&answered)) return true;
    // Another server may have taken the first one's place.
    if (answered != *address) {
      *address = answered;
      SetStandingBy(answered);
      standingBy(answered);
    }
  }
}
