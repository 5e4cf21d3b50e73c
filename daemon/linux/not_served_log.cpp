#include "daemon/linux/not_served_log.h"

#include <mutex>

#include "daemon/linux/log.h"

namespace {
std::mutex CountMutex;
long long NotAccepted = 0;
long long NotStarted = 0;
bool LoggedBefore = false;
std::chrono::steady_clock::time_point LastLine;

// Caller holds CountMutex.
std::string TakeLine() {
  if (NotAccepted == 0 && NotStarted == 0) return std::string();
  std::string line = "Workstations not served for lack of descriptors, buffers or memory: " +
                     std::to_string(NotAccepted) + " connection(s) not accepted, " + std::to_string(NotStarted) +
                     " session(s) not started" + (LoggedBefore ? " since the last such line" : "");
  NotAccepted = NotStarted = 0;
  LoggedBefore = true;
  return line;
}
}  // namespace

std::string CountNotServed(NotServed why, std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> hold(CountMutex);
  ++(why == NotServed::AcceptOutOfResources ? NotAccepted : NotStarted);
  if (LoggedBefore && now - LastLine < std::chrono::milliseconds(NotServedLogIntervalMs)) return std::string();
  LastLine = now;
  return TakeLine();
}

std::string NotServedRemainder() {
  std::lock_guard<std::mutex> hold(CountMutex);
  return TakeLine();
}

void LogNotServed(NotServed why) {
  const std::string line = CountNotServed(why, std::chrono::steady_clock::now());
  if (!line.empty()) LogLine(LogPriority::Warning, line);
}

void LogNotServedRemainder() {
  const std::string line = NotServedRemainder();
  if (!line.empty()) LogLine(LogPriority::Warning, line);
}
