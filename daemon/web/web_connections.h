// Who holds the page's connections. Clients that never finish a request
// (one byte now and then, or nothing) must not keep an administrator out:
// every request's headers must be complete within HeaderSeconds of the
// connection's start (or of the end of its last request), and clients that
// are not loopback get at most PendingLimit connections that wait for their
// headers; a new one beyond that, from an address that holds fewer, cuts a
// waiting connection of the address that holds the most, the oldest first,
// so a sixth address still gets in while five others hold all they may. The rest of ConnectionLimit stays for
// requests under way and for loopback.
#pragma once

#include <microhttpd.h>

const unsigned ConnectionLimit = 64;
const unsigned PerAddressConnectionLimit = 16;
const unsigned PendingLimit = 48;
const unsigned HeaderSeconds = 10;

bool LoopbackAddress(const sockaddr* address);

// Starts and stops the thread that cuts connections past their deadline.
void StartConnectionWatch();
void StopConnectionWatch();

// For MHD_start_daemon: the accept policy, MHD_OPTION_NOTIFY_CONNECTION and
// MHD_OPTION_NOTIFY_COMPLETED.
MHD_Result AdmitConnection(void*, const sockaddr* address, socklen_t length);
void ConnectionNotice(void*, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code);
void RequestDone(void*, MHD_Connection* connection, void**, MHD_RequestTerminationCode);

// Called when a request's headers are complete (the first call of the
// access handler): its connection no longer waits.
void RequestHeadersDone(MHD_Connection* connection);
