// The commands of trv-workstation; each returns the process exit code.
#pragma once

const int ExitOk = 0;
const int ExitFailed = 1;
const int ExitUsage = 2;

int RunDiscover(const char* host);           // host may be null: broadcast
int RunJoin(const char* name, const char* host);
int RunCheck(const char* host);

// How long the tool waits; long enough for a loaded server.
const unsigned long DiscoveryWaitMs = 3000;
const unsigned long ConnectTimeoutMs = 5000;
const unsigned long AnswerTimeoutMs = 5000;
const unsigned long KeepAliveIntervalMs = 10000;
