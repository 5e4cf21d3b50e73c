// The few socket calls a workstation needs beyond the platform layer: waiting
// with a deadline and naming why a connect failed.
#pragma once

#include "platform/sockets.h"

bool SetSocketNonBlocking(SOCKET socket, bool nonBlocking);

// A non-blocking connect that has started and will finish later.
bool IsConnectPending(int errorCode);

enum class WaitResult { Ready, TimedOut, Failed };
WaitResult WaitReadable(SOCKET socket, unsigned long milliseconds);
// Until a pending connect has finished (successfully or not).
WaitResult WaitConnected(SOCKET socket, unsigned long milliseconds);
// The outcome of a finished non-blocking connect: 0 or the error code.
int PendingConnectError(SOCKET socket);

enum class ConnectFailure { Refused, TimedOut, Unreachable, Other };
ConnectFailure ClassifyConnectError(int errorCode);
