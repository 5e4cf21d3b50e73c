/*
 * Counts connections not accepted and sessions not started, under one mutex, and decides when a
 * report falls due. The first count reports at once. Later counts wait until
 * NotServedReportIntervalMs has passed since the last report, and then go out together and start
 * again from zero. The string wrappers return "" when nothing is due.
 */
#include "daemon/common/not_served_count.h"

#include <mutex>

namespace {
std::mutex CountMutex;
long long NotAccepted = 0;
long long NotStarted = 0;
bool ReportedBefore = false;
std::chrono::steady_clock::time_point LastReport;

// Caller holds CountMutex.
bool TakeReport(NotServedReport* report) {
  if (NotAccepted == 0 && NotStarted == 0) return false;
  *report = {NotAccepted, NotStarted, ReportedBefore};
  NotAccepted = NotStarted = 0;
  ReportedBefore = true;
  return true;
}
}  // namespace

bool CountNotServedFor(NotServed why, std::chrono::steady_clock::time_point now, NotServedReport* report) {
  std::lock_guard<std::mutex> hold(CountMutex);
  ++(why == NotServed::AcceptOutOfResources ? NotAccepted : NotStarted);
  // LastReport is not read before the first report, so the first count reports at once. For
  // example, with a report at 0 ms, counts at 4000 and 9000 ms are held back, and a count at 10000
  // ms reports all three.
  if (ReportedBefore && now - LastReport < std::chrono::milliseconds(NotServedReportIntervalMs)) return false;
  LastReport = now;
  return TakeReport(report);
}

bool TakeNotServedRemainder(NotServedReport* report) {
  std::lock_guard<std::mutex> hold(CountMutex);
  return TakeReport(report);
}

std::string NotServedText(const NotServedReport& report) {
  return "Workstations not served for lack of descriptors, buffers or memory: " + std::to_string(report.notAccepted) +
         " connection(s) not accepted, " + std::to_string(report.notStarted) + " session(s) not started" +
         (report.sinceLastReport ? " since the last such line" : "");
}

std::string CountNotServed(NotServed why, std::chrono::steady_clock::time_point now) {
  NotServedReport report;
  return CountNotServedFor(why, now, &report) ? NotServedText(report) : std::string();
}

std::string NotServedRemainder() {
  NotServedReport report;
  return TakeNotServedRemainder(&report) ? NotServedText(report) : std::string();
}
