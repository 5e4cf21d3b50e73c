#include "daemon/history/history_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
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
      if (!joined) return;  // carried: already known
      data->sessions[already->second].leave = line.time;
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

  void CloseAll(long long at) {
    for (const auto& entry : open) data->sessions[entry.second].leave = std::max(at, data->sessions[entry.second].join);
    open.clear();
  }

  void Take(const HistoryLine& line) {
    switch (line.kind) {
      case HistoryKind::Joined: Open(line, line.time, true); break;
      case HistoryKind::Carried: Open(line, line.since, false); break;
      case HistoryKind::Left: {
        auto found = open.find(line.sessionId);
        if (found != open.end()) {
          data->sessions[found->second].leave = std::max(line.time, data->sessions[found->second].join);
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
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const size_t Piece = 1 << 16;
  // Far longer than any line the recorder writes: a longer one is damage.
  const size_t LongestLine = 1 << 20;
  std::vector<char> buffer(Piece);
  std::string carry;  // the start of a line that the last piece cut
  bool skipping = false;
  HistoryLine line = HistoryLine();
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got == 0) break;
    size_t start = 0;
    for (;;) {
      const char* end = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', got - start));
      if (!end) break;
      const size_t length = static_cast<size_t>(end - buffer.data()) - start;
      if (skipping) {
        skipping = false;
      } else if (carry.empty()) {
        if (DecodeHistoryLine(buffer.data() + start, length, &line)) take(line);
      } else {
        carry.append(buffer.data() + start, length);
        if (DecodeHistoryLine(carry.data(), carry.size(), &line)) take(line);
        carry.clear();
      }
      start += length + 1;
    }
    if (!skipping) carry.append(buffer.data() + start, got - start);
    if (carry.size() > LongestLine) {
      carry.clear();
      skipping = true;
    }
  }
  std::fclose(file);
  return true;
}
