// Connections not served, in the log: a warning line at once, then at most
// one per interval with the count (the counting is in not_served_count.h).
#pragma once

#include "daemon/common/not_served_count.h"

// The session event as the server plugs it in: counts and logs.
void LogNotServed(NotServed why);
// Logs the remainder; called once, at the stop.
void LogNotServedRemainder();
