#include "daemon/history/history_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <unordered_map>

#include "daemon/history/history_files.h"

namespace {
const long long StillRunning = 120;
const long long Unended = -1;

struct Reader {
  HistoryData* data;
  std::unordered_map<std::string, int> nameIndex, addressIndex;
  std::vector<int> addressOfName;   // the address a name last came from
  std::map<int32_t, size_t> open;  // session id to its session
  // After a clock step a session shows up again in a file read later: an
  // earlier day's file carries it when the clock stepped back (and a line
  // from before its join closed it there), a later day's when the clock
  // stepped forward and back. By (id, join): the sessions closed, and those
  // closed before their join, to be opened again.
  std::set<std::pair<int32_t, long long>> closed;
  std::map<std::pair<int32_t, long long>, size_t> closedBeforeJoin;
  long long lastTime = 0;

  int Intern(std::unordered_map<std::string, int>& index, std::vector<std::string>& list, const std::string& text) {
    auto found = index.find(text);
    if (found != index.end()) return found->second;
    const int id = static_cast<int>(list.size());
    list.push_back(text);
    index.emplace(text, id);
    return id;
  }

  void Open(const HistoryLine& line, long long since, bool joined) {
    auto already = open.find(line.sessionId);
    if (already != open.end()) {
      HistorySession& known = data->sessions[already->second];
      if (!joined) return;  // carried: already known
      if (known.join == since) {  // carried first (the clock stepped back), joined here
        known.joined = true;
        return;
      }
      known.leave = line.time;
    } else if (closed.count(std::make_pair(line.sessionId, since))) {
      auto early = closedBeforeJoin.find(std::make_pair(line.sessionId, since));
      if (early == closedBeforeJoin.end()) return;  // counted once
      data->sessions[early->second].leave = Unended;
      data->sessions[early->second].joined = data->sessions[early->second].joined || joined;
      open[line.sessionId] = early->second;
      closed.erase(early->first);
      closedBeforeJoin.erase(early);
      return;
    }
    HistorySession session;
    session.name = Intern(nameIndex, data->names, line.name);
    // A workstation mostly keeps its address: one look-up saved per join.
    if (addressOfName.size() <= static_cast<size_t>(session.name)) addressOfName.resize(session.name + 1, -1);
    int& address = addressOfName[session.name];
    if (address < 0 || data->addresses[address] != line.address)
      address = Intern(addressIndex, data->addresses, line.address);
    session.address = address;
    session.join = since;
    session.leave = Unended;
    session.joined = joined;
    open[line.sessionId] = data->sessions.size();
    data->sessions.push_back(session);
  }

  void Close(int32_t sessionId, size_t index, long long at) {
    HistorySession& session = data->sessions[index];
    closed.insert(std::make_pair(sessionId, session.join));
    if (at < session.join) closedBeforeJoin[std::make_pair(sessionId, session.join)] = index;
    session.leave = std::max(at, session.join);
  }

  void CloseAll(long long at) {
    for (const auto& entry : open) Close(entry.first, entry.second, at);
    open.clear();
  }

  void Take(const HistoryLine& line) {
    switch (line.kind) {
      case HistoryKind::Joined: Open(line, line.time, true); break;
      case HistoryKind::Carried: Open(line, line.since, false); break;
      case HistoryKind::Left: {
        auto found = open.find(line.sessionId);
        if (found != open.end()) {
          Close(line.sessionId, found->second, line.time);
          open.erase(found);
        }
        break;
      }
      case HistoryKind::Start:
      case HistoryKind::Stop: CloseAll(lastTime); break;
      case HistoryKind::Gap:
        CloseAll(line.since);
        data->gaps.push_back(HistoryGap{line.since, line.time});
        break;
      case HistoryKind::Refused: data->refused.push_back(line.time); break;
      case HistoryKind::Counted:
        data->counts.push_back(HistoryCount{line.time, line.joins, line.refused, line.peak, line.peakAt});
        break;
      default: break;
    }
    if (line.time > lastTime) lastTime = line.time;
  }
};
}  // namespace

void ReadHistory(const std::string& folder, long long from, long long to, long long now, HistoryData* data) {
  *data = HistoryData();
  Reader reader;
  reader.data = data;
  // A day's file begins with what was open at its start: the files from
  // from's day on hold everything that touches the range.
  const std::string firstDay = UtcDay(from), lastDay = UtcDay(to);
  const std::vector<std::string> files = ListHistoryFiles(folder);
  bool later = false;
  for (const std::string& name : files) {
    if (name.compare(0, 10, firstDay) < 0) continue;
    if (name.compare(0, 10, lastDay) > 0) {
      later = true;
      break;
    }
    ForEachHistoryLine(folder + "/" + name, [&](const HistoryLine& line) { reader.Take(line); });
  }
  // Still open: they went on past the range, run now, or the server ended with them.
  const long long end = later ? std::max(to, now) : (now - reader.lastTime <= StillRunning ? now : reader.lastTime);
  reader.CloseAll(std::max(end, reader.lastTime));
  std::stable_sort(data->sessions.begin(), data->sessions.end(),
                   [](const HistorySession& a, const HistorySession& b) { return a.join < b.join; });
  std::sort(data->refused.begin(), data->refused.end());
}

bool ForEachHistoryLine(const std::string& path, const std::function<void(const HistoryLine&)>& take) {
  // Far longer than any line the recorder writes: a longer one is damage.
  const size_t LongestLine = 1 << 20;
  std::string carry;  // the start of a line that the last piece cut
  bool skipping = false;
  HistoryLine line = HistoryLine();
  return ReadFileInPieces(path, [&](const char* data, size_t got) {
    size_t start = 0;
    for (;;) {
      const char* end = static_cast<const char*>(std::memchr(data + start, '\n', got - start));
      if (!end) break;
      const size_t length = static_cast<size_t>(end - data) - start;
      if (skipping) {
        skipping = false;
      } else if (carry.empty()) {
        if (DecodeHistoryLine(data + start, length, &line)) take(line);
      } else {
        carry.append(data + start, length);
        if (DecodeHistoryLine(carry.data(), carry.size(), &line)) take(line);
        carry.clear();
      }
      start += length + 1;
    }
    if (!skipping) carry.append(data + start, got - start);
    if (carry.size() > LongestLine) {
      carry.clear();
      skipping = true;
    }
  });
}
