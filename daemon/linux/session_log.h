// The headless server's side of the session events: a log line each, and a
// mark on the status file.
#pragma once

#include <string>

#include "daemon/common/session_texts.h"
#include "net/session_events.h"

// The events as the server plugs them in.
extern const SessionEvents HeadlessSessionEvents;

// The refusals held back for address (see refusal_limit.h), as a log line.
void LogHeldBackRefusals(const std::string& address, unsigned long count);
