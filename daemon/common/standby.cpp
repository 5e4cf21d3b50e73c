/*
 * Decides whether this server serves or stands by, and keeps the standby state that the status
 * writer and the page read from their own threads, all under StandbyMutex. Each probe goes through
 * AnotherServerAnswers. It clears the shared discovery results and probes. At a start, it then
 * settles a tie with a server starting at the same moment. Last, it checks by a TCP connection
 * that the answering server admits workstations. StandByUntilFree repeats that probe at spread
 * intervals until nobody answers or a stop is requested.
 */
#include "daemon/common/standby.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "net/discovery.h"
#include "net/discovery_texts.h"
#include "net/probes_seen.h"
#include "platform/sleep.h"
#include "platform/sockets.h"
#include "tools/workstation/workstation_client.h"

namespace {
std::mutex StandbyMutex;  // the status writer reads from its own thread
std::string StoodByFor;
std::time_t StateSince = 0;
// Zero takeovers, an empty lastFrom and lastAt 0 until CountTakeover first runs.
Takeovers TakenOver = {0, std::string(), 0};
}  // namespace

// Maps draw in [0, 1) linearly onto interval minus a sixth up to interval plus a sixth, truncated:
// for 30000, a draw of 0 gives 25000, 0.5 gives 30000, and a draw just under 1 gives just under
// 35000.
unsigned long SpreadInterval(unsigned long interval, double draw) {
  const double sixth = interval / 6.0;
  return static_cast<unsigned long>(interval - sixth + 2 * sixth * draw);
}

unsigned long StandbyProbeInterval() {
  unsigned long interval = StandbyProbeIntervalMs;
  const char* forTests = std::getenv("TRV_TEST_STANDBY_PROBE_MS");
  if (forTests && *forTests) {
    const unsigned long shorter = std::strtoul(forTests, nullptr, 10);
    // Only a positive value shorter than the default is taken; text that does not parse gives 0
    // and is ignored, so the variable can only shorten the interval.
    if (shorter > 0 && shorter < StandbyProbeIntervalMs) interval = shorter;
  }
  // Seeded once per process and kept, so successive calls get fresh draws.
  static std::mt19937 draws(std::random_device{}());
  return SpreadInterval(interval, std::uniform_real_distribution<double>(0.0, 1.0)(draws));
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

void CountTakeover(const std::string& address, std::time_t when) {
  std::lock_guard<std::mutex> hold(StandbyMutex);
  ++TakenOver.count;
  TakenOver.lastFrom = address;
  TakenOver.lastAt = when;
}

Takeovers TakeoversSoFar() {
  std::lock_guard<std::mutex> hold(StandbyMutex);
  return TakenOver;
}

std::string StandbyStatusText() {
  std::lock_guard<std::mutex> hold(StandbyMutex);
  return StoodByFor.empty() ? std::string() : StandingByText(StoodByFor) + "\n";
}

// Null until an edition sets it; AnotherServerAnswers checks it before calling.
void (*ReportAdmitsNobody)(const std::string& address) = nullptr;

std::string AdmitsNobodyText(const std::string& address) {
  return "The server at " + address + " answers discovery but admits nobody on TCP port 55555: serving the network";
}

namespace {
// Address is the dotted IPv4 text the discovery answer recorded; a connection within
// AdmitsCheckWaitMs counts as admitting, and it is closed at once so no session begins.
bool AdmitsWorkstations(const std::string& address) {
  // Connect and close, no join: a forged answer has nothing behind it.
  const ConnectResult connected = ConnectToServer(Ipv4Endpoint(ntohl(inet_addr(address.c_str())), ServerPort),
                                                  AdmitsCheckWaitMs);
  if (!connected.connected) return false;
  closesocket(connected.socket);
  return true;
}

// This host's address towards other (host order): nothing is sent.
bool OwnAddressTowards(uint32_t other, uint32_t* own) {
  // Connecting a UDP socket sends nothing but makes the system pick a route, so getsockname then
  // gives the local address used towards other.
  SOCKET route = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (route == INVALID_SOCKET) return false;
  sockaddr_in peer = Ipv4Endpoint(other, ServerPort);
  sockaddr_in local;
  std::memset(&local, 0, sizeof local);
#ifdef _WIN32
  int length = sizeof local;
#else
  socklen_t length = sizeof local;
#endif
  const bool found = connect(route, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
                     getsockname(route, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  closesocket(route);
  *own = ntohl(local.sin_addr.s_addr);
  return found;
}

// Two servers starting at once answer each other's probe: the one that wins
// the tie-break serves, the other one stands by.
bool WinsAgainstStartingServer(const std::string& address) {
  const uint32_t other = ntohl(inet_addr(address.c_str()));
  std::string otherToken;
  // Whether the responder has seen a probe from other, with that probe's token in otherToken.
  bool crossed = ProbeSeenFrom(other, &otherToken);
  // Its answer shows that it saw this probe; its own probe may still be on its way.
  for (unsigned long waited = 0; !crossed && waited < CrossedProbeWaitMs; waited += 10) {
    // Polls every 10 ms, so at most about 30 checks within CrossedProbeWaitMs.
    Sleep(10);
    crossed = ProbeSeenFrom(other, &otherToken);
  }
  uint32_t own = 0;
  // Without a crossed probe the other counts as already serving and this one loses; otherwise
  // WinsTieBreak compares this host's address and token with the other's.
  return crossed && OwnAddressTowards(other, &own) && WinsTieBreak(own, CurrentServerToken(), other, otherToken);
}

bool AnotherServerAnswers(std::string* address, bool starting) {
  // These are shared with the discovery code; clearing them first keeps an answer to an earlier
  // probe from counting again.
  AnotherServerRunning = 0;
  AnotherServerAddress[0] = '\0';
  ServerProbeSkippingStrays();  // a probe that fails is one that nobody answered
  if (!AnotherServerRunning) return false;
  const std::string answered = AnotherServerAddress;
  // The tie-break applies only at a start; while standing by, any answer counts as a server
  // already serving.
  if (starting && WinsAgainstStartingServer(answered)) return false;
  // A server that answers discovery but refuses TCP counts as none, so this one goes on to serve
  // once the edition has reported it.
  if (!AdmitsWorkstations(answered)) {
    if (ReportAdmitsNobody) ReportAdmitsNobody(answered);
    return false;
  }
  *address = answered;
  return true;
}
}  // namespace

bool ProbeForAnotherServer(std::string* address) { return AnotherServerAnswers(address, true); }

bool StandByUntilFree(std::string* address, bool (*waitForStop)(unsigned long milliseconds),
                      void (*standingBy)(const std::string& address)) {
  for (;;) {
    // The wait comes before each probe, so the first probe falls one interval after standby
    // begins; a stop during the wait returns false.
    if (waitForStop(StandbyProbeInterval())) return false;
    std::string answered;
    // No answer, or one from a server that admits nobody, means the network is free and the caller
    // takes over.
    if (!AnotherServerAnswers(&answered, false)) return true;
    // Another server may have taken the first one's place.
    if (answered != *address) {
      *address = answered;
      // The status and the front end hear only of a change of server, not of every probe.
      SetStandingBy(answered);
      standingBy(answered);
    }
  }
}
