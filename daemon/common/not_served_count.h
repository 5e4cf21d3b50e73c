// Connections that could not be served for lack of descriptors, buffers or
// memory: reported at once, then at most once per NotServedReportIntervalMs
// with the count, so that a storm neither floods the log nor goes unseen.
#pragma once

#include <chrono>
#include <string>

#include "net/session_events.h"

const long long NotServedReportIntervalMs = 10000;

struct NotServedReport {
  long long notAccepted;
  long long notStarted;
  bool sinceLastReport;  // an earlier report came before this one
};

// Counts one; true (and *report) when a report is due now.
bool CountNotServedFor(NotServed why, std::chrono::steady_clock::time_point now, NotServedReport* report);
// What was counted since the last report; false for nothing. For the stop.
bool TakeNotServedRemainder(NotServedReport* report);

// The report as the log's line.
std::string NotServedText(const NotServedReport& report);

// The same, as lines: "" while the interval runs, or for nothing counted.
std::string CountNotServed(NotServed why, std::chrono::steady_clock::time_point now);
std::string NotServedRemainder();
