// UDP port 55555: the discovery responder and the start-up probe for another
// server of the same version.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

extern SOCKET DiscoverySocket;
extern SOCKET ProbeSocket;
extern uint8_t AnotherServerRunning;  // GUI thread only
// The dotted address that the last probe's "ServerAlreadyStarted" came from;
// empty until one came. GUI thread only.
extern char AnotherServerAddress[16];

// The token of this server's probe; empty until the probe draws it. Written
// once by the GUI thread, read by the responder thread.
const char* CurrentServerToken();

bool OpenDiscoverySocket();
bool StartDiscoveryResponder();
// Ends the responder thread, waits for its end and closes DiscoverySocket
// (standby after a start).
void StopDiscoveryResponder();
void DiscoveryResponder(void*);
// The start-up probe: broadcasts, judges the first datagram that comes back
// within ProbeAnswerWaitMs (sets AnotherServerRunning and AnotherServerAddress
// for an exact "ServerAlreadyStarted"), and closes its socket again. False
// when the probe could not be sent (shown).
bool ServerProbe();
// The same probe for the unattended editions, which nobody watches: datagrams
// other than an exact "ServerAlreadyStarted" from port 55555 are passed over
// and the wait goes on for the rest of ProbeAnswerWaitMs.
bool ServerProbeSkippingStrays();
const unsigned long ProbeAnswerWaitMs = 2000;
void ShowSocketError();
// The same box for a code that the socket layer returned instead of keeping
// it as its last error (WSAStartup's result).
void ShowSocketErrorFor(int code);

// After a receive failure that follows another, the responder waits this long
// before it reports again: a failure that repeats must not run at full speed.
const unsigned long RepeatedReceiveFailurePauseMs = 1000;

enum class DiscoveryAnswer { None, ServerReady, ServerAlreadyStarted };

// How the responder answers a received text (up to its first NUL).
DiscoveryAnswer ClassifyDiscovery(const char* text, const char* serverToken);

// What the responder does with the result of one receive.
enum class DiscoveryReceive { Classify, DropSilently, ShowError };
DiscoveryReceive JudgeDiscoveryReceive(int received, bool tooLong, int errorCode);
