// The probes of other servers that the responder answered during this
// server's start. Two servers that start at the same moment answer each
// other's probe; both then know it, and one fixed rule keeps exactly one of
// them serving.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sockets.h"

// A new start: the probes seen so far belong to an earlier one.
void ForgetProbesSeen();
// The responder answered probe (its text) from sender.
void NoteProbeSeen(const sockaddr_in& sender, const char* probe);
// The unattended editions note every server's probe the responder answers
// (the standbys that probe this one); the tray program plugs in nothing.
void PlugInServerProbeSeen(void (*seen)(uint32_t address));
// True when a probe from address (host order) was seen; *token is its token.
bool ProbeSeenFrom(uint32_t address, std::string* token);

// Between two servers that answered each other's probe: true when this one
// keeps serving (the lower address, then the lower token).
bool WinsTieBreak(uint32_t ownAddress, const std::string& ownToken, uint32_t otherAddress,
                  const std::string& otherToken);
