// The verdicts of the step-by-step connectivity check: each step's outcome
// turned into OK or FAILED with the likely cause an administrator can act on.
#pragma once

#include <string>

#include "tools/workstation/workstation_client.h"

struct StepVerdict {
  bool ok = false;
  std::string detail;  // what was seen, shown after OK / FAILED
  std::string cause;   // FAILED only: the likely cause
};

// tcpHint: how a plain TCP connect to the same host fared, which tells a
// stopped server from a blocked UDP port.
StepVerdict JudgeDiscovery(const DiscoveryResult& discovery, const std::string& host,
                           const ConnectResult& tcpHint);
StepVerdict JudgeConnect(const ConnectResult& connect, const std::string& host);
StepVerdict JudgeJoin(const Exchange& join, const std::string& sentTag);
StepVerdict JudgeKeepAlive(const Exchange& keepAlive);
StepVerdict JudgeExit(bool sent, ReceiveOutcome afterExit);
