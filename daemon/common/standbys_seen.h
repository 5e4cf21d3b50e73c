// The standby servers that probe this one while it serves: each probes every
// 25 to 35 s, so one not heard from for StandbyForgetSeconds has gone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

const std::time_t StandbyForgetSeconds = 120;
// Forged probes must not grow the list without end; a site has one or two.
const size_t StandbysSeenLimit = 64;

struct StandbySeen {
  std::string address;  // dotted IPv4
  std::time_t lastProbeAt;
};

// The responder answered a server's probe from address (host order); any thread.
void NoteStandbyProbe(uint32_t address, std::time_t now);
// Those heard from in the last StandbyForgetSeconds, by address.
std::vector<StandbySeen> StandbysSeen(std::time_t now);
// Starts noting the probes the responder answers.
void StartNotingStandbys();

// Tests.
void ForgetStandbys();
