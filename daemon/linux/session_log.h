// The headless server's side of the session events: a log line each, and a
// mark on the status file.
#pragma once

#include <string>

#include "net/session_events.h"

// The events as the server plugs them in.
extern const SessionEvents HeadlessSessionEvents;

std::string JoinedText(const SessionRecord& record, int32_t connected);
std::string EndedText(const SessionRecord& record, SessionEnd why, int32_t connected);
// count: the refusals the line stands for (see daemon/common/refusal_limit.h).
std::string RefusedText(const SessionRecord& record, unsigned long count = 1);
