// Standby: a server that finds another one serving the network keeps
// nothing open on port 55555, probes again every StandbyProbeIntervalMs, and
// takes over (starts the network service as at start-up) once a probe goes
// unanswered. Shared by the unattended editions; each brings its own wait
// for a stop request.
#pragma once

#include <ctime>
#include <string>

const unsigned long StandbyProbeIntervalMs = 30000;
// The interval in force: StandbyProbeIntervalMs, unless the test-only
// environment variable TRV_TEST_STANDBY_PROBE_MS shortens it, spread at
// random by up to a sixth either way (25 to 35 s): two servers that stand by
// for the same one do not stay in step.
unsigned long StandbyProbeInterval();
// The same spread for a given interval and a random draw in [0, 1).
unsigned long SpreadInterval(unsigned long interval, double draw);

std::string StandingByText(const std::string& address);  // "Standing by: the server at A serves the network"
std::string TakingOverText(const std::string& address);  // "Taking over from A"

// Where the status shows it: set while standing by, cleared (empty) while serving.
void SetStandingBy(const std::string& address);
// The server stood by for ("" while serving), and in *since when the server
// began serving or standing by (0: it has done so since its start).
std::string StandingByFor(std::time_t* since);
// A take-over from address at when: counted since the start, the last one kept.
void CountTakeover(const std::string& address, std::time_t when);
struct Takeovers {
  unsigned long long count;
  std::string lastFrom;  // "" before any
  std::time_t lastAt;
};
Takeovers TakeoversSoFar();
// The status text while standing by (the line and a line end); empty while serving.
std::string StandbyStatusText();

// One probe as at start-up, on its own socket: true when another server
// answered from port 55555 and admits workstations, and *address then names
// it. A server that answers but accepts no connection on TCP port 55555 is
// reported through ReportAdmitsNobody and counts as none. Probing at a start
// (the responder runs), a server starting at the same moment that answered
// this one's probe as this one answered its own counts as none when this one
// wins the tie-break (the lower address, then the lower token).
bool ProbeForAnotherServer(std::string* address);
// Each edition's report of a server that answers discovery but admits nobody.
extern void (*ReportAdmitsNobody)(const std::string& address);
std::string AdmitsNobodyText(const std::string& address);
// How long the check that a server admits workstations waits to connect.
const unsigned long AdmitsCheckWaitMs = 2000;
// How long a start waits for the probe of a server that answered its own
// (they cross on the link) before taking that server for one already serving.
const unsigned long CrossedProbeWaitMs = 300;

// Stands by: waits, probes, and returns true (and *address still names the
// server stood by for) once a probe goes unanswered; false when waitForStop
// reports a stop request first. waitForStop(ms) waits at most ms and returns
// true when the server is to stop. When another server answers than before,
// *address changes and standingBy(address) tells the front end.
bool StandByUntilFree(std::string* address, bool (*waitForStop)(unsigned long milliseconds),
                      void (*standingBy)(const std::string& address));
