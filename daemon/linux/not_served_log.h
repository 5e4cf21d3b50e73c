// Connections that could not be served for lack of descriptors, buffers or
// memory: a warning at once, then at most one line per NotServedLogIntervalMs
// with the count, so that a storm neither floods the log nor goes unseen.
#pragma once

#include <chrono>
#include <string>

#include "net/session_events.h"

const long long NotServedLogIntervalMs = 10000;

// Counts one; returns the line to log now, or "" while the interval runs.
std::string CountNotServed(NotServed why, std::chrono::steady_clock::time_point now);
// What was counted since the last line ("" for nothing), for the stop.
std::string NotServedRemainder();

// The session event as the server plugs it in: counts and logs.
void LogNotServed(NotServed why);
// Logs the remainder; called once, at the stop.
void LogNotServedRemainder();
