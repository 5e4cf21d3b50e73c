/*
 * Builds one day's hourly figures from history lines fed in order to Take. Joined and Carried
 * lines open sessions; Left, Start, Stop and Gap lines close them; Refused and Counted lines add
 * to the hour they fall in. state_ holds the running count, the current hour and second, and the
 * open sessions. Figures works on a copy of state_, closes what is still open and folds in the
 * counted peaks, so Take can go on afterwards. Each name gets a small id whose bitmask records the
 * hours it was connected.
 */
#include "daemon/history/day_tally.h"

#include <algorithm>

namespace {
// Length of the overlap of [from, to) and [start, end), or 0: [3600, 7200) and [5000, 9000) give
// 2200.
long long Overlap(long long from, long long to, long long start, long long end) {
  const long long a = std::max(from, start), b = std::min(to, end);
  return b > a ? b - a : 0;
}
}  // namespace

DayTally::DayTally(long long dayStart) : dayStart_(dayStart) {
  for (int h = 0; h < 24; ++h) {
    state_.hours[h] = HourFigures();
    countedPeak_[h] = 0;
    countedPeakAt_[h] = 0;
  }
  // Hour 0 starts with peak 0 at the day's start, so even a day without changes has a peak time.
  state_.hours[0].peakAt = dayStart;
  state_.second = dayStart;
}

int DayTally::NameId(const std::string& name) {
  const auto found = nameIds_.find(name);
  if (found != nameIds_.end()) return found->second;
  // Past MaxTallyNames a new name gets -1; its hours are then marked partial instead of being set
  // in a mask.
  if (names_.size() >= MaxTallyNames) return -1;
  const int id = static_cast<int>(names_.size());
  names_.push_back(name);
  state_.masks.push_back(0);
  nameIds_.emplace(name, id);
  return id;
}

// The count after all the changes of one second is what the peak weighs; a
// session that joins and leaves within a second leaves no mark on it.
void DayTally::FinishSecond(State& s) const {
  if (!s.changed || s.second >= dayStart_ + 86400) return;
  HourFigures& hour = s.hours[s.hour];
  // At an hour's first second the count after that second's changes replaces the one carried in,
  // even when lower; later seconds replace it only when higher.
  if (s.second == dayStart_ + s.hour * 3600LL || s.connected > hour.peak) {
    hour.peak = s.connected;
    hour.peakAt = s.second;
  }
  s.changed = false;
}

void DayTally::Change(State& s, long long time, int change) const {
  time = std::max(time, s.second);  // lines out of order count when seen
  if (time != s.second) {
    FinishSecond(s);
    // Each hour crossed starts with the count carried in at its first second; hour 23 is the last,
    // and FinishSecond ignores seconds past the day.
    while (s.hour < 23 && time >= dayStart_ + (s.hour + 1) * 3600LL) {
      ++s.hour;
      s.hours[s.hour].peak = s.connected;
      s.hours[s.hour].peakAt = dayStart_ + s.hour * 3600LL;
    }
    s.second = time;
  }
  s.connected += change;
  s.changed = true;
}

void DayTally::Open(const HistoryLine& line, long long since, bool joined) {
  auto already = state_.open.find(line.sessionId);
  if (already != state_.open.end()) {
    if (!joined) return;  // carried: already known
    // A second Joined for an id still open closes the earlier session at this line's time.
    Close(state_, line.sessionId, line.time);
  }
  if (joined && line.time >= dayStart_ && line.time < dayStart_ + 86400)
    ++state_.hours[(line.time - dayStart_) / 3600].joins;
  const Session session = {since, NameId(line.name), joined};
  state_.open[line.sessionId] = session;
  // A session from before the day counts from the day's start; one starting after the day changes
  // nothing.
  const long long start = std::max(since, dayStart_);
  if (start < dayStart_ + 86400) Change(state_, start, 1);
}

void DayTally::Close(State& s, int32_t id, long long at) const {
  auto found = s.open.find(id);
  if (found == s.open.end()) return;
  const Session session = found->second;
  s.open.erase(found);
  const long long dayEnd = dayStart_ + 86400;
  // A leave before the join is taken at the join, so no session has a negative length.
  const long long leave = std::max(at, session.join);
  const long long start = std::max(session.join, dayStart_), end = std::min(leave, dayEnd);
  if (start >= dayEnd) return;
  Change(s, std::max(end, start), -1);
  // A session wholly before the day marks no hour, while a zero-length one (join equals leave)
  // still marks its own hour.
  if (end <= start && session.join != leave) return;
  const int first = static_cast<int>((start - dayStart_) / 3600);
  // end is exclusive: with dayStart 0, a session ending at 7200 last touches hour (7199) / 3600 =
  // 1.
  const int last = end > start ? static_cast<int>((end - 1 - dayStart_) / 3600) : first;
  for (int h = first; h <= last; ++h) {
    if (session.name >= 0) {
      // Bit h stands for hour h.
      s.masks[session.name] |= 1ul << h;
    } else {
      s.hours[h].partial = true;
    }
    s.hours[h].seconds += Overlap(dayStart_ + h * 3600LL, dayStart_ + (h + 1) * 3600LL, start, end);
  }
}

void DayTally::CloseAll(State& s, long long at) const {
  while (!s.open.empty()) Close(s, s.open.begin()->first, at);
}

void DayTally::Take(const HistoryLine& line) {
  const long long dayEnd = dayStart_ + 86400;
  switch (line.kind) {
    case HistoryKind::Joined: Open(line, line.time, true); break;
    case HistoryKind::Carried: Open(line, line.since, false); break;
    case HistoryKind::Left: Close(state_, line.sessionId, line.time); break;
    case HistoryKind::Start:
    // Start and Stop close every open session at the latest time seen before them.
    case HistoryKind::Stop: CloseAll(state_, lastTime_); break;
    case HistoryKind::Gap:
      // Sessions end where the gap begins, and the gap's seconds in each hour count as unrecorded.
      CloseAll(state_, line.since);
      for (int h = 0; h < 24; ++h)
        state_.hours[h].unrecorded += Overlap(dayStart_ + h * 3600LL, dayStart_ + (h + 1) * 3600LL, line.since, line.time);
      break;
    case HistoryKind::Refused:
      if (line.time >= dayStart_ && line.time < dayEnd) ++state_.hours[(line.time - dayStart_) / 3600].refused;
      break;
    case HistoryKind::Counted:
      if (line.time >= dayStart_ && line.time < dayEnd) {
        const int h = static_cast<int>((line.time - dayStart_) / 3600);
        state_.hours[h].joins += line.joins;
        state_.hours[h].refused += line.refused;
        state_.hours[h].partial = true;
        // Only a strictly higher counted peak replaces the kept one, so the first of equal peaks
        // is kept.
        if (line.peak > countedPeak_[h]) {
          countedPeak_[h] = line.peak;
          countedPeakAt_[h] = line.peakAt;
        }
      }
      break;
    default: break;
  }
  // The latest time seen is kept for Start, Stop and Figures.
  if (line.time > lastTime_) lastTime_ = line.time;
}

DaySummary DayTally::Figures(long long end) const {
  // A copy, so that the tally can go on taking lines after the figures.
  State rest = state_;
  CloseAll(rest, std::max(end, lastTime_));
  FinishSecond(rest);
  // Hours after the last change get the final count at their start.
  while (rest.hour < 23) {
    ++rest.hour;
    rest.hours[rest.hour].peak = rest.connected;
    rest.hours[rest.hour].peakAt = dayStart_ + rest.hour * 3600LL;
  }
  DaySummary summary = DaySummary();
  summary.dayStart = dayStart_;
  for (int h = 0; h < 24; ++h) {
    summary.hours[h] = rest.hours[h];
    HourFigures& hour = summary.hours[h];
    // The counted minutes saw every workstation, kept or not; on a tie the earlier time.
    if (countedPeak_[h] > hour.peak || (countedPeak_[h] == hour.peak && countedPeak_[h] > 0 && countedPeakAt_[h] < hour.peakAt)) {
      hour.peak = countedPeak_[h];
      hour.peakAt = countedPeakAt_[h];
    }
  }
  for (size_t n = 0; n < names_.size(); ++n) {
    // Only names connected in some hour are listed, in the order they were first seen.
    if (rest.masks[n]) {
      summary.names.push_back(names_[n]);
      summary.hourMasks.push_back(rest.masks[n]);
    }
  }
  return summary;
}
