#include "daemon/history/day_tally.h"

#include <algorithm>

namespace {
long long Overlap(long long from, long long to, long long start, long long end) {
  const long long a = std::max(from, start), b = std::min(to, end);
  return b > a ? b - a : 0;
}
}  // namespace

DayTally::DayTally(long long dayStart) : dayStart_(dayStart) {
  for (int h = 0; h < 24; ++h) {
    hours_[h] = HourFigures();
    countedPeak_[h] = 0;
    countedPeakAt_[h] = 0;
  }
  hours_[0].peakAt = dayStart;
  second_ = dayStart;
}

int DayTally::NameId(const std::string& name) {
  const auto found = nameIds_.find(name);
  if (found != nameIds_.end()) return found->second;
  if (names_.size() >= MaxTallyNames) return -1;
  const int id = static_cast<int>(names_.size());
  names_.push_back(name);
  masks_.push_back(0);
  nameIds_.emplace(name, id);
  return id;
}

// The count after all the changes of one second is what the peak weighs; a
// session that joins and leaves within a second leaves no mark on it.
void DayTally::FinishSecond() {
  if (!changed_ || second_ >= dayStart_ + 86400) return;
  HourFigures& hour = hours_[hour_];
  if (second_ == dayStart_ + hour_ * 3600LL || connected_ > hour.peak) {
    hour.peak = connected_;
    hour.peakAt = second_;
  }
  changed_ = false;
}

void DayTally::Change(long long time, int change) {
  time = std::max(time, second_);  // lines out of order count when seen
  if (time != second_) {
    FinishSecond();
    while (hour_ < 23 && time >= dayStart_ + (hour_ + 1) * 3600LL) {
      ++hour_;
      hours_[hour_].peak = connected_;
      hours_[hour_].peakAt = dayStart_ + hour_ * 3600LL;
    }
    second_ = time;
  }
  connected_ += change;
  changed_ = true;
}

void DayTally::Open(const HistoryLine& line, long long since, bool joined) {
  auto already = open_.find(line.sessionId);
  if (already != open_.end()) {
    if (!joined) return;  // carried: already known
    Close(line.sessionId, line.time);
  }
  if (joined && line.time >= dayStart_ && line.time < dayStart_ + 86400) ++hours_[(line.time - dayStart_) / 3600].joins;
  const Session session = {since, NameId(line.name), joined};
  open_[line.sessionId] = session;
  const long long start = std::max(since, dayStart_);
  if (start < dayStart_ + 86400) Change(start, 1);
}

void DayTally::Close(int32_t id, long long at) {
  auto found = open_.find(id);
  if (found == open_.end()) return;
  const Session session = found->second;
  open_.erase(found);
  const long long dayEnd = dayStart_ + 86400;
  const long long leave = std::max(at, session.join);
  const long long start = std::max(session.join, dayStart_), end = std::min(leave, dayEnd);
  if (start >= dayEnd) return;
  Change(std::max(end, start), -1);
  if (end <= start && session.join != leave) return;
  const int first = static_cast<int>((start - dayStart_) / 3600);
  const int last = end > start ? static_cast<int>((end - 1 - dayStart_) / 3600) : first;
  for (int h = first; h <= last; ++h) {
    if (session.name >= 0) {
      masks_[session.name] |= 1ul << h;
    } else {
      hours_[h].partial = true;
    }
    hours_[h].seconds += Overlap(dayStart_ + h * 3600LL, dayStart_ + (h + 1) * 3600LL, start, end);
  }
}

void DayTally::CloseAll(long long at) {
  while (!open_.empty()) Close(open_.begin()->first, at);
}

void DayTally::Take(const HistoryLine& line) {
  const long long dayEnd = dayStart_ + 86400;
  switch (line.kind) {
    case HistoryKind::Joined: Open(line, line.time, true); break;
    case HistoryKind::Carried: Open(line, line.since, false); break;
    case HistoryKind::Left: Close(line.sessionId, line.time); break;
    case HistoryKind::Start:
    case HistoryKind::Stop: CloseAll(lastTime_); break;
    case HistoryKind::Gap:
      CloseAll(line.since);
      for (int h = 0; h < 24; ++h)
        hours_[h].unrecorded += Overlap(dayStart_ + h * 3600LL, dayStart_ + (h + 1) * 3600LL, line.since, line.time);
      break;
    case HistoryKind::Refused:
      if (line.time >= dayStart_ && line.time < dayEnd) ++hours_[(line.time - dayStart_) / 3600].refused;
      break;
    case HistoryKind::Counted:
      if (line.time >= dayStart_ && line.time < dayEnd) {
        const int h = static_cast<int>((line.time - dayStart_) / 3600);
        hours_[h].joins += line.joins;
        hours_[h].refused += line.refused;
        hours_[h].partial = true;
        if (line.peak > countedPeak_[h]) {
          countedPeak_[h] = line.peak;
          countedPeakAt_[h] = line.peakAt;
        }
      }
      break;
    default: break;
  }
  if (line.time > lastTime_) lastTime_ = line.time;
}

DaySummary DayTally::Figures(long long end) const {
  DayTally rest = *this;
  rest.CloseAll(std::max(end, rest.lastTime_));
  rest.FinishSecond();
  while (rest.hour_ < 23) {
    ++rest.hour_;
    rest.hours_[rest.hour_].peak = rest.connected_;
    rest.hours_[rest.hour_].peakAt = dayStart_ + rest.hour_ * 3600LL;
  }
  DaySummary summary = DaySummary();
  summary.dayStart = dayStart_;
  for (int h = 0; h < 24; ++h) {
    summary.hours[h] = rest.hours_[h];
    HourFigures& hour = summary.hours[h];
    // The counted minutes saw every workstation, kept or not; on a tie the earlier time.
    if (countedPeak_[h] > hour.peak || (countedPeak_[h] == hour.peak && countedPeak_[h] > 0 && countedPeakAt_[h] < hour.peakAt)) {
      hour.peak = countedPeak_[h];
      hour.peakAt = countedPeakAt_[h];
    }
  }
  for (size_t n = 0; n < rest.names_.size(); ++n) {
    if (rest.masks_[n]) {
      summary.names.push_back(rest.names_[n]);
      summary.hourMasks.push_back(rest.masks_[n]);
    }
  }
  return summary;
}
