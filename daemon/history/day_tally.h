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
  // What closing the open sessions changes: copied to tell the figures up to now.
  struct State {
    HourFigures hours[24];
    std::vector<unsigned long> masks;  // by name id
    std::map<int32_t, Session> open;
    int connected = 0;
    long long second = 0;   // the second whose changes are being gathered
    bool changed = false;   // second holds changes not yet weighed for the peak
    int hour = 0;           // the hour the peak is being found for
  };
  void Open(const HistoryLine& line, long long since, bool joined);
  void Close(State& state, int32_t id, long long at) const;
  void CloseAll(State& state, long long at) const;
  void Change(State& state, long long time, int change) const;
  void FinishSecond(State& state) const;
  int NameId(const std::string& name);

  long long dayStart_;
  State state_;
  int countedPeak_[24];
  long long countedPeakAt_[24];
  std::unordered_map<std::string, int> nameIds_;
  std::vector<std::string> names_;
  long long lastTime_ = 0;
};
