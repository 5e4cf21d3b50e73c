// The service manager's readiness protocol: one datagram on the unix socket
// that NOTIFY_SOCKET names (a path, or an abstract name starting with '@').
#pragma once

// Sends state (e.g. "READY=1"); false when there is no such socket or the
// send failed. Without NOTIFY_SOCKET nothing is sent.
bool NotifyServiceManager(const char* state);
