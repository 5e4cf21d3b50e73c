// The figures of one UTC day, gathered line by line in the order of its
// file: what the summaries hold and what the recorder keeps of today, in a
// few kilobytes whatever the day's size.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "daemon/history/history_line.h"
#include "daemon/history/history_summary.h"

// More names than this in a day are not told apart: their hours count as
// partly recorded.
const size_t MaxTallyNames = 10000;

class DayTally {
 public:
  explicit DayTally(long long dayStart = 0);
  long long DayStart() const { return dayStart_; }
  long long LastTime() const { return lastTime_; }

  void Take(const HistoryLine& line);
  // The day's figures with the sessions still open ending at `end`.
  DaySummary Figures(long long end) const;

 private:
  struct Session {
    long long join;
    int name;  // -1: past MaxTallyNames
    bool joined;
  };
  void Open(const HistoryLine& line, long long since, bool joined);
  void Close(int32_t id, long long at);
  void CloseAll(long long at);
  void Change(long long time, int change);
  void FinishSecond();
  int NameId(const std::string& name);

  long long dayStart_;
  HourFigures hours_[24];
  int countedPeak_[24];
  long long countedPeakAt_[24];
  std::map<int32_t, Session> open_;
  std::unordered_map<std::string, int> nameIds_;
  std::vector<std::string> names_;
  std::vector<unsigned long> masks_;
  int connected_ = 0;
  long long second_ = 0;    // the second whose changes are being gathered
  bool changed_ = false;    // second_ holds changes not yet weighed for the peak
  int hour_ = 0;            // the hour the peak is being found for
  long long lastTime_ = 0;
};
