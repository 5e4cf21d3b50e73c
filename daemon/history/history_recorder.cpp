#include "daemon/history/history_recorder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "daemon/common/session_texts.h"
#include "daemon/common/settings.h"
#include "daemon/common/status_text.h"
#include "daemon/common/terminal_text.h"
#include "daemon/history/day_tally.h"
#include "daemon/history/history_files.h"
#include "daemon/history/history_read.h"
#include "daemon/history/history_seats.h"
#include "daemon/history/history_summary.h"

namespace {
const size_t QueueCapacity = 1 << 17;
// While sessions are open, a sign of life this often bounds what a crash
// leaves unknown about when they ended.
const long long AliveInterval = 60;

// A clock step larger than this is logged, and keeps retention where it was.
const long long ClockStep = 60;
// A day the clock stepped to counts for retention once the clock has run
// steadily this long after the step.
const long long TrustAfter = 86400;
// A summary that cannot be written is tried again after this, doubling.
const long long SummaryRetryFirst = 60;
const long long SummaryRetryLast = 3600;

long long SystemClock() { return static_cast<long long>(std::time(nullptr)); }
long long SystemSteadyClock() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::mutex QueueMutex;
std::condition_variable QueueWake;
std::deque<HistoryLine> Queue;
long long FirstDropped = -1;  // time of the first line the full queue refused
bool Stopping = false;
bool Running = false;
std::thread Writer;

// The writer thread's own state.
std::string Folder;
long KeepDays = DefaultHistoryDays;
HistoryWarning Warn = nullptr;
std::map<int32_t, HistoryLine> Open;  // by session id
std::string CurrentDay;  // of the open file
std::string LastDay;     // of the last line handled
AppendFile Current = {-1, 0, false};
long long GapSince = -1;  // nothing recorded since then
bool Warned = false;
long long LastWritten = 0;
bool SummariesDue = true;  // a day file was closed: sum it up
long long SummaryRetryAt = 0;     // steady clock; after a summary could not be written
long long SummaryRetryWait = 0;
// Retention counts its days back from Reference: the newest time the wall
// clock showed while it had run steadily for TrustAfter, never from a day the
// clock just jumped to.
long long Reference = 0;
long long LastWall = 0, LastSteady = 0, SteadySince = 0;

// Never the day being written either, should the clock have stepped back.
void RemoveOldFiles(long long writing) {
  const long long from = std::min(Reference, writing);
  RemoveHistoryFilesBefore(Folder, UtcDay(from - static_cast<long long>(KeepDays) * 86400));
}

// Where retention starts from: the newest day file present, or the wall
// clock when it goes on from there within a day.
void StartReference(const std::string& folder, long long now) {
  std::vector<std::string> names = ListHistoryFiles(folder);
  if (names.empty()) names = ListSummaryFiles(folder);
  LastWall = now;
  LastSteady = HistorySteadyClock();
  Reference = now;
  SteadySince = LastSteady - TrustAfter;
  if (names.empty()) return;
  const std::string newest = names.back().substr(0, 10);
  const std::string today = UtcDay(now);
  if (today >= newest && today <= UtcDay(DayStartOf(newest) + 86400)) return;
  Reference = std::min(now, DayStartOf(newest));
  SteadySince = LastSteady;
}

// Once a turn: a wall clock that moved other than the steady one stepped.
void WatchClock(long long now) {
  const long long steady = HistorySteadyClock();
  const long long step = (now - LastWall) - (steady - LastSteady);
  LastWall = now;
  LastSteady = steady;
  if (step > ClockStep || step < -ClockStep) {
    SteadySince = steady;
    if (LastWritten > now) LastWritten = now;  // signs of life go on after a step back
    if (Warn)
      Warn("The system clock stepped " + std::string(step > 0 ? "forward" : "back") + " by " +
           std::to_string(step > 0 ? step : -step) + " s; the usage history keeps its old days until the clock has run steadily for a day");
  } else if (steady - SteadySince >= TrustAfter && now > Reference) {
    Reference = now;
  }
}

// A day's file keeps its lines until this size; what the day holds past it is
// counted by the minute. The rest up to the limit is kept for those counts
// (1,440 lines at most), the signs of life and the ends of the sessions kept.
long long DayLimit = DefaultHistoryDayLimit * 1024 * 1024;
long SeatsToKeep = 0;  // the settings' seats, kept at the start
const long long CountRoom = 128 * 1024;
std::set<int32_t> Unkept;  // open sessions whose join the day's file does not hold
std::string LimitWarned;   // the day the log was told of its limit

// The minute being counted: what was not kept of it, and the most connected at once.
struct MinuteCount {
  long long start = -1;
  int joins = 0;
  int refused = 0;
  int peak = 0;
  long long peakAt = 0;
  bool needed = false;  // something of it was not kept
};
MinuteCount Minute;

// What the day files hold, as the recorder wrote them: today's (and the last
// day's until a page no longer asks) without reading them back.
std::mutex TallyMutex;
std::string TallyFolder;
DayTally Live, Previous;
bool LiveSet = false, PreviousSet = false;

void Tally(const std::vector<HistoryLine>& lines) {
  std::lock_guard<std::mutex> lock(TallyMutex);
  for (const HistoryLine& line : lines) {
    const long long day = UtcDayStart(line.time);
    if (!LiveSet || day > Live.DayStart()) {
      if (LiveSet) {
        Previous = Live;
        PreviousSet = true;
      }
      Live = DayTally(day);
      LiveSet = true;
    }
    if (day == Live.DayStart()) {
      Live.Take(line);
    } else if (PreviousSet && day == Previous.DayStart()) {
      Previous.Take(line);
    }
  }
}

// Lines with their text: the text goes to the file, the lines to the tally once written.
struct Written {
  std::string text;
  std::vector<HistoryLine> lines;
  void Put(const HistoryLine& line) {
    text += EncodeHistoryLine(line);
    lines.push_back(line);
  }
};

void Carries(long long time, bool sinceNow, Written* out) {
  for (const auto& entry : Open) {
    HistoryLine carried = entry.second;
    carried.kind = HistoryKind::Carried;
    carried.since = sinceNow ? time : entry.second.time;
    carried.time = time;
    out->Put(carried);
  }
}

void Failed(const std::string& problem, long long since) {
  if (GapSince < 0 || since < GapSince) GapSince = since;
  if (!Warned && Warn) Warn("Usage history not recorded (" + problem + "); sessions go on, recording resumes when it can");
  Warned = true;
}

bool OpenDay(const std::string& day, long long firstTime) {
  if (Current.descriptor >= 0 && day == CurrentDay) return true;
  std::string problem;
  CloseAppendFile(&Current);
  CurrentDay.clear();
  if (!OpenAppendFile(Folder + "/" + day + HistoryFileSuffix, &Current, &problem)) {
    Failed(problem, firstTime);
    return false;
  }
  CurrentDay = day;
  return true;
}

// Writes the lines to the day's file; firstTime: the time of the first.
bool WriteOut(const std::string& day, const Written& out, long long firstTime) {
  if (out.text.empty()) return true;
  std::string problem;
  if (!OpenDay(day, firstTime)) return false;
  if (!AppendText(&Current, out.text, &problem)) {
    Failed(problem, firstTime);
    return false;
  }
  Tally(out.lines);
  if (Warned && Warn) Warn("Usage history recorded again");
  Warned = false;
  return true;
}

// The size the day's file would have with `more` bytes after what is to be written.
bool PastLimit(const std::string& day, long long firstTime, size_t pending, size_t more) {
  const long long size = OpenDay(day, firstTime) ? Current.size : 0;
  return size + static_cast<long long>(pending + more) > DayLimit - CountRoom;
}

void TakeMinuteCount(Written* out) {
  if (Minute.start >= 0 && Minute.needed) {
    HistoryLine counted = HistoryLine();
    counted.kind = HistoryKind::Counted;
    counted.time = Minute.start;
    counted.joins = Minute.joins;
    counted.refused = Minute.refused;
    counted.peak = Minute.peak;
    counted.peakAt = Minute.peakAt;
    out->Put(counted);
  }
  Minute = MinuteCount();
}

// The most connected at once, after all of a second's lines.
void WeighSecond(long long time) {
  const int connected = static_cast<int>(Open.size() + Unkept.size());
  if (Minute.start < 0) Minute.start = time - ((time % 60) + 60) % 60;
  if (!Unkept.empty()) Minute.needed = true;
  if (connected > Minute.peak) {
    Minute.peak = connected;
    Minute.peakAt = time;
  }
}

// Keeps the line, or past the day's limit counts it. True when kept.
bool Keep(const HistoryLine& line, const std::string& day, Written* out) {
  const bool capped = line.kind == HistoryKind::Joined || line.kind == HistoryKind::Refused ||
                      line.kind == HistoryKind::NotServed;
  if (line.kind == HistoryKind::Left && Unkept.erase(line.sessionId)) {
    Minute.needed = true;
    return false;
  }
  const std::string text = EncodeHistoryLine(line);
  if (!capped || !PastLimit(day, line.time, out->text.size(), text.size())) {
    out->text += text;
    out->lines.push_back(line);
    return true;
  }
  if (LimitWarned != day && Warn) {
    Warn("Usage history of " + day + " reached its limit of " + std::to_string(DayLimit / (1024 * 1024)) +
         " MB (history-day-limit): the rest of the day's joins, refusals and peaks are counted by the minute, "
         "not kept one by one");
  }
  LimitWarned = day;
  Minute.needed = true;
  if (line.kind == HistoryKind::Joined) {
    ++Minute.joins;
    Unkept.insert(line.sessionId);
  } else if (line.kind == HistoryKind::Refused) {
    ++Minute.refused;
  }
  return false;
}

HistoryLine GapLine(long long time, long long since) {
  HistoryLine gap = HistoryLine();
  gap.kind = HistoryKind::Gap;
  gap.time = time;
  gap.since = since;
  return gap;
}

// Writes the lines one day at a time. A day's file begins with the sessions
// open at its start, and a write after a gap with the gap and what is open.
// A minute's count goes to its own day, before any line of a later minute.
void WriteMinuteCount() {
  if (Minute.start < 0) return;
  const long long start = Minute.start;
  Written out;
  TakeMinuteCount(&out);
  WriteOut(UtcDay(start), out, start);
}

void WriteBatch(const std::deque<HistoryLine>& batch, long long dropped) {
  if (dropped >= 0 && (GapSince < 0 || dropped < GapSince)) GapSince = dropped;
  size_t i = 0;
  while (i < batch.size()) {
    const std::string day = UtcDay(batch[i].time);
    const long long firstTime = batch[i].time;
    const bool newDay = !LastDay.empty() && day != LastDay;
    if (Minute.start >= 0 && firstTime - Minute.start >= 60) WriteMinuteCount();
    Written out;
    if (GapSince >= 0) {
      out.Put(GapLine(firstTime, GapSince));
      Carries(firstTime, true, &out);
    } else if (newDay) {
      Carries(firstTime, false, &out);
    }
    if (newDay) {
      RemoveOldFiles(firstTime);
      SummariesDue = true;
    }
    LastDay = day;
    for (; i < batch.size() && UtcDay(batch[i].time) == day; ++i) {
      const HistoryLine& line = batch[i];
      if (Minute.start >= 0 && line.time - Minute.start >= 60) TakeMinuteCount(&out);
      if (Keep(line, day, &out)) {
        if (line.kind == HistoryKind::Joined) Open[line.sessionId] = line;
        if (line.kind == HistoryKind::Left) Open.erase(line.sessionId);
      }
      if (i + 1 == batch.size() || batch[i + 1].time != line.time) WeighSecond(line.time);
    }
    if (WriteOut(day, out, firstTime)) GapSince = -1;
  }
  if (Current.descriptor >= 0) SyncAppendFile(&Current);
}

// A session that the server's stop (or its end, found at the next start) closed.
HistoryLine ClosedByStop(int32_t sessionId, long long time) {
  HistoryLine left = HistoryLine();
  left.kind = HistoryKind::Left;
  left.time = time;
  left.sessionId = sessionId;
  left.how = "stop";
  return left;
}

// Not every second when a summary cannot be written (a full disk, a folder
// not writable): each try reads a whole day.
void SummarizeWhenDue() {
  if (!SummariesDue) return;
  const long long steady = HistorySteadyClock();
  if (SummaryRetryWait > 0 && steady < SummaryRetryAt) return;
  bool failed = false;
  try {
    SummariesDue = SummarizeHistory(Folder, 1, &failed);
  } catch (const std::exception& failure) {
    if (Warn) Warn(std::string("Usage history: cannot sum up a day: ") + failure.what());
    failed = true;
  }
#ifdef __GLIBC__
  malloc_trim(0);  // a day read whole is not kept by the idle thread
#endif
  if (!failed) {
    SummaryRetryWait = 0;
    return;
  }
  if (SummaryRetryWait == 0 && Warn) Warn("Usage history: a day's summary cannot be written; tried again later");
  SummaryRetryWait = SummaryRetryWait == 0 ? SummaryRetryFirst : std::min(SummaryRetryWait * 2, SummaryRetryLast);
  SummaryRetryAt = steady + SummaryRetryWait;
  SummariesDue = true;
}

HistoryLine Marker(HistoryKind kind, long long time) {
  HistoryLine line = HistoryLine();
  line.kind = kind;
  line.time = time;
  return line;
}

void WriterLoop() {
  for (;;) {
    std::deque<HistoryLine> batch;
    long long dropped;
    bool stop;
    {
      std::unique_lock<std::mutex> lock(QueueMutex);
      QueueWake.wait_for(lock, std::chrono::seconds(1), [] { return Stopping; });
      batch.swap(Queue);
      dropped = FirstDropped;
      FirstDropped = -1;
      stop = Stopping;
    }
    const long long now = HistoryClock();
    WatchClock(now);
    if (!stop && !Open.empty() && now - LastWritten >= AliveInterval) {
      HistoryLine alive = HistoryLine();
      alive.kind = HistoryKind::Alive;
      alive.time = now;
      batch.push_back(alive);
    }
    if (!batch.empty()) {
      LastWritten = now;
      WriteBatch(batch, dropped);
    }
    if (Minute.start >= 0 && now - Minute.start >= 60) WriteMinuteCount();
    if (stop) {
      // Closed only now: the last batch may have opened some.
      std::deque<HistoryLine> closing;
      for (const auto& entry : Open) closing.push_back(ClosedByStop(entry.first, now));
      closing.push_back(Marker(HistoryKind::Stop, now));
      WriteMinuteCount();
      Unkept.clear();
      WriteBatch(closing, -1);
      WriteMinuteCount();
    }
    if (stop) break;
    // A day at a time, so that the lines wait a second at most even when a
    // long history gets its first summaries.
    SummarizeWhenDue();
  }
  CloseAppendFile(&Current);
  CurrentDay.clear();
}

bool StopAsked() {
  std::lock_guard<std::mutex> lock(QueueMutex);
  return Stopping;
}

// A failure inside a turn (no memory, say) is logged and the thread goes on;
// at the stop it ends.
void GuardedWriterLoop() {
  for (;;) {
    try {
      WriterLoop();
      return;
    } catch (const std::exception& failure) {
      if (Warn) Warn(std::string("Usage history: ") + failure.what());
    } catch (...) {
      if (Warn) Warn("Usage history: an unknown failure");
    }
    if (StopAsked()) {
      CloseAppendFile(&Current);
      CurrentDay.clear();
      return;
    }
  }
}

// What the last file says was open when the server ended, and when it last
// wrote; today's lines also go to the tally.
std::map<int32_t, HistoryLine> OpenAtEnd(const std::string& path, long long* lastTime, DayTally* today) {
  std::map<int32_t, HistoryLine> open;
  ForEachHistoryLine(path, [&](const HistoryLine& line) {
    if (today) today->Take(line);
    if (line.time > *lastTime) *lastTime = line.time;
    switch (line.kind) {
      case HistoryKind::Joined: open[line.sessionId] = line; break;
      case HistoryKind::Carried: open[line.sessionId] = line; break;
      case HistoryKind::Left: open.erase(line.sessionId); break;
      case HistoryKind::Start:
      case HistoryKind::Stop:
      case HistoryKind::Gap: open.clear(); break;
      default: break;
    }
  });
  return open;
}

std::string EndName(SessionEnd why) {
  switch (why) {
    case SessionEnd::ExitMessage: return "exit";
    case SessionEnd::Silence: return "silence";
    case SessionEnd::ServerStandsBy: return "stop";  // ended by this server, as at its stop
    default: return "error";
  }
}
}  // namespace

long long (*HistoryClock)() = SystemClock;
long long (*HistorySteadyClock)() = SystemSteadyClock;

bool StartHistory(const std::string& folder, long keepDays, HistoryWarning warn, std::string* problem) {
  {
    std::lock_guard<std::mutex> lock(QueueMutex);
    if (Running) return true;
  }
  if (!MakeHistoryFolder(folder, problem)) return false;
  Folder = folder;
  KeepDays = keepDays > 0 ? keepDays : DefaultHistoryDays;
  Warn = warn;
  SetHistoryFilesWarning(warn);
  Open.clear();
  LastDay.clear();
  SummariesDue = true;
  GapSince = -1;
  Warned = false;
  LastWritten = 0;
  SummaryRetryWait = 0;
  Unkept.clear();
  Minute = MinuteCount();
  LimitWarned.clear();
  const long long now = HistoryClock();
  std::string seatsProblem;
  if (!RecordSeatsInForce(folder, SeatsToKeep, now, &seatsProblem) && warn)
    warn("The usage history does not record the seats: " + seatsProblem);
  StartReference(folder, now);
  RemoveOldFiles(now);
  DayTally today(UtcDayStart(now));

  std::deque<HistoryLine> recovered;
  const std::vector<std::string> files = ListHistoryFiles(folder);
  if (!files.empty()) {
    const std::string last = folder + "/" + files.back();
    if (!CutTornTail(last, problem)) return false;
    long long lastTime = 0;
    const bool ofToday = files.back().compare(0, 10, UtcDay(now)) == 0;
    for (const auto& entry : OpenAtEnd(last, &lastTime, ofToday ? &today : nullptr))
      recovered.push_back(ClosedByStop(entry.first, lastTime));
  }
  {
    std::lock_guard<std::mutex> lock(TallyMutex);
    TallyFolder = folder;
    Live = today;
    LiveSet = true;
    PreviousSet = false;
  }
  recovered.push_back(Marker(HistoryKind::Start, now));
  WriteBatch(recovered, -1);
  // A full disk at the start was warned of; recording resumes when it can.
  {
    std::lock_guard<std::mutex> lock(QueueMutex);
    Stopping = false;
    Queue.clear();
    FirstDropped = -1;
  }
  try {
    Writer = std::thread(GuardedWriterLoop);
  } catch (...) {
    *problem = "cannot start its thread";
    CloseAppendFile(&Current);
    return false;
  }
  std::lock_guard<std::mutex> lock(QueueMutex);  // session threads may already record
  Running = true;
  return true;
}

void RecordHistoryLine(const HistoryLine& line) {
  std::lock_guard<std::mutex> lock(QueueMutex);
  if (!Running || Stopping) return;
  if (Queue.size() >= QueueCapacity) {
    if (FirstDropped < 0) FirstDropped = line.time;
    return;
  }
  Queue.push_back(line);
}

void RecordJoined(const SessionRecord& record) {
  HistoryLine line = HistoryLine();
  line.kind = HistoryKind::Joined;
  line.time = HistoryClock();
  line.sessionId = record.sessionId;
  line.address = ShownAddress(record);
  // Cut as the status shows it: a name costs the day at most this much.
  line.name = ShortTerminalName(record.name, sizeof record.name, StatusNameBytes);
  RecordHistoryLine(line);
}

void RecordLeft(const SessionRecord& record, SessionEnd why) {
  HistoryLine line = HistoryLine();
  line.kind = HistoryKind::Left;
  line.time = HistoryClock();
  line.sessionId = record.sessionId;
  line.how = EndName(why);
  RecordHistoryLine(line);
}

void RecordRefused(const SessionRecord& record, const char* reason) {
  HistoryLine line = HistoryLine();
  line.kind = HistoryKind::Refused;
  line.time = HistoryClock();
  line.address = ShownAddress(record);
  line.how = reason;
  RecordHistoryLine(line);
}

void RecordNotServed(NotServed why) {
  HistoryLine line = HistoryLine();
  line.kind = HistoryKind::NotServed;
  line.time = HistoryClock();
  line.how = why == NotServed::AcceptOutOfResources ? "accept" : "session";
  RecordHistoryLine(line);
}

void StopHistory() {
  {
    std::lock_guard<std::mutex> lock(QueueMutex);
    if (!Running) return;
    Stopping = true;
  }
  QueueWake.notify_all();
  Writer.join();
  {
    std::lock_guard<std::mutex> lock(TallyMutex);
    TallyFolder.clear();
    LiveSet = PreviousSet = false;
  }
  std::lock_guard<std::mutex> lock(QueueMutex);
  Running = false;
}

void SetHistorySeats(long seats) { SeatsToKeep = seats; }

void SetHistoryDayLimit(long megabytes) {
  DayLimit = static_cast<long long>(megabytes > 0 ? megabytes : DefaultHistoryDayLimit) * 1024 * 1024;
}

bool LiveDayFigures(const std::string& folder, long long dayStart, long long now, DaySummary* summary) {
  std::lock_guard<std::mutex> lock(TallyMutex);
  if (TallyFolder.empty() || TallyFolder != folder) return false;
  if (LiveSet && Live.DayStart() == dayStart) {
    // As a reader of the file: the sessions still open end now while the server writes.
    *summary = Live.Figures(now - Live.LastTime() <= 120 ? now : Live.LastTime());
    return true;
  }
  if (PreviousSet && Previous.DayStart() == dayStart) {
    *summary = Previous.Figures(dayStart + 86400);
    return true;
  }
  return false;
}
