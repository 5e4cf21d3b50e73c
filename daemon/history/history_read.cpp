#include "daemon/history/history_read.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <unordered_map>

#include "daemon/history/history_files.h"
#include "daemon/history/history_line.h"

namespace {
const long long StillRunning = 120;
const long long Unended = -1;

struct Reader {
  HistoryData* data;
  std::unordered_map<std::string, int> nameIndex, addressIndex;
  std::vector<int> addressOfName;   // the address a name last came from
  std::map<int32_t, size_t> open;  // session id to its session
  // Sessions (id, join) that a line from before their join closed: after the
  // clock stepped back, an earlier day's file carries a session whose join
  // a later file holds.
  std::set<std::pair<int32_t, long long>> closedBeforeJoin;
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
    } else if (!closedBeforeJoin.empty() && closedBeforeJoin.count(std::make_pair(line.sessionId, since))) {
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
    if (at < session.join) closedBeforeJoin.insert(std::make_pair(sessionId, session.join));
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
  std::string text;
  HistoryLine line = HistoryLine();
  for (const std::string& name : files) {
    if (name.compare(0, 10, firstDay) < 0) continue;
    if (name.compare(0, 10, lastDay) > 0) {
      later = true;
      break;
    }
    if (!ReadWholeFile(folder + "/" + name, &text)) continue;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      if (end == std::string::npos) break;  // torn: being written, or left by a crash
      if (DecodeHistoryLine(text.data() + start, end - start, &line)) reader.Take(line);
      start = end + 1;
    }
  }
  // Still open: they went on past the range, run now, or the server ended with them.
  const long long end = later ? std::max(to, now) : (now - reader.lastTime <= StillRunning ? now : reader.lastTime);
  reader.CloseAll(std::max(end, reader.lastTime));
  std::stable_sort(data->sessions.begin(), data->sessions.end(),
                   [](const HistorySession& a, const HistorySession& b) { return a.join < b.join; });
  std::sort(data->refused.begin(), data->refused.end());
}
