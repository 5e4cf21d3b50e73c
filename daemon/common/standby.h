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
// environment variable TRV_TEST_STANDBY_PROBE_MS shortens it.
unsigned long StandbyProbeInterval();

std::string StandingByText(const std::string& address);  // "Standing by: the server at A serves the network"
std::string TakingOverText(const std::string& address);  // "Taking over from A"

// Where the status shows it: set while standing by, cleared (empty) while serving.
void SetStandingBy(const std::string& address);
// The server stood by for ("" while serving), and in *since when the server
// began serving or standing by (0: it has done so since its start).
std::string StandingByFor(std::time_t* since);
// The status text while standing by (the line and a line end); empty while serving.
std::string StandbyStatusText();

// One probe as at start-up, on its own socket (nothing on port 55555): true
// when another server answered, and *address then names it.
bool ProbeForAnotherServer(std::string* address);

// Stands by: waits, probes, and returns true (and *address still names the
// server stood by for) once a probe goes unanswered; false when waitForStop
// reports a stop request first. waitForStop(ms) waits at most ms and returns
// true when the server is to stop. When another server answers than before,
// *address changes and standingBy(address) tells the front end.
bool StandByUntilFree(std::string* address, bool (*waitForStop)(unsigned long milliseconds),
                      void (*standingBy)(const std::string& address));
