/*
 * Reports service events through a replaceable sink, the console by default or the event log.
 * Events reach the sink either directly on the caller's thread or through a bounded queue drained
 * by one detached thread. While the queue runs, ReportServiceEvent only queues the event, or
 * counts a drop, and returns, so callers never wait on the sink. The thread calls the sink with
 * the lock released and reports drops as one MSG_EVENTS_DROPPED event carrying the count.
 * StopEventQueue waits a bounded time for the queue to drain, and after it, events go to the sink
 * directly again.
 */
#include "daemon/windows/event_report.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace {
EventSink Sink = ConsoleLineSink;
std::mutex ConsoleMutex;
HANDLE EventSource = nullptr;
std::once_flag EventSourceOnce;

struct QueuedEvent {
  DWORD id;
  std::vector<std::wstring> inserts;
};
std::mutex QueueMutex;
std::condition_variable QueueWake;  // an event queued or dropped, or the stop
std::condition_variable QueueDrained;
std::deque<QueuedEvent> Queue;
size_t QueueCapacity = 0;
bool QueueRunning = false;
bool QueueStopping = false;
// True while the thread calls the sink with the lock released, so that StopEventQueue does not
// count an event in flight as drained.
bool SinkBusy = false;
// Counts the events refused since the thread last reported; it is reported and reset in one step.
unsigned long long Dropped = 0;

void QueueThread() {
  std::unique_lock<std::mutex> hold(QueueMutex);
  for (;;) {
    QueueWake.wait(hold, [] { return !Queue.empty() || Dropped || QueueStopping; });
    // After the stop, the thread still empties the queue and reports any drops; it ends only when
    // both the queue and the drop count are empty.
    if (Queue.empty() && !Dropped) return;
    const bool any = !Queue.empty();
    // A wake for drops alone carries no event, and only the drop count is reported.
    QueuedEvent event = any ? std::move(Queue.front()) : QueuedEvent{0, {}};
    if (any) Queue.pop_front();
    const unsigned long long dropped = Dropped;
    Dropped = 0;
    SinkBusy = true;
    hold.unlock();
    if (any) Sink(event.id, event.inserts);
    if (dropped) Sink(MSG_EVENTS_DROPPED, {std::to_wstring(dropped)});
    hold.lock();
    SinkBusy = false;
    // Wakes StopEventQueue once nothing is queued, dropped or in the sink.
    if (Queue.empty() && !Dropped) QueueDrained.notify_all();
  }
}
}  // namespace

void SetEventSink(EventSink sink) { Sink = sink; }

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], length, nullptr, nullptr);
  return narrow;
}

void ReportServiceEvent(DWORD eventId, const std::vector<std::string>& inserts) {
  std::vector<std::wstring> wide;
  for (const std::string& insert : inserts) wide.push_back(Utf8ToWide(insert));
  {
    std::lock_guard<std::mutex> hold(QueueMutex);
    if (QueueRunning) {
      // A full queue drops the new event and keeps the older ones.
      if (Queue.size() >= QueueCapacity) {
        ++Dropped;  // the thread wakes for it once the sink takes events again
      } else {
        Queue.push_back({eventId, std::move(wide)});
      }
      QueueWake.notify_one();
      return;
    }
  }
  // Before the queue starts, or after it stops, the caller's own thread calls the sink.
  Sink(eventId, wide);
}

bool StartEventQueue(size_t capacity) {
  std::lock_guard<std::mutex> hold(QueueMutex);
  QueueCapacity = capacity;
  QueueStopping = false;
  try {
    // QueueRunning is set only once the thread exists; if creating the thread throws, events keep
    // going to the sink directly.
    std::thread(QueueThread).detach();  // a thread stuck on its sink is left behind at the stop
  } catch (...) {
    return false;
  }
  QueueRunning = true;
  return true;
}

bool StopEventQueue(unsigned long waitMs) {
  std::unique_lock<std::mutex> hold(QueueMutex);
  if (!QueueRunning) return true;
  // Returns false when waitMs passes with events still queued, dropped or in the sink.
  // QueueRunning is cleared either way, so later events bypass the queue.
  const bool drained = QueueDrained.wait_for(hold, std::chrono::milliseconds(waitMs),
                                             [] { return Queue.empty() && !Dropped && !SinkBusy; });
  QueueRunning = false;
  QueueStopping = true;
  QueueWake.notify_all();
  return drained;
}

WORD EventTypeOf(DWORD eventId) {
  // The top two bits of the event id give the severity: 3 is an error, 2 a warning, and any other
  // value information.
  switch (eventId >> 30) {
    case 3:
      return EVENTLOG_ERROR_TYPE;
    case 2:
      return EVENTLOG_WARNING_TYPE;
    default:
      return EVENTLOG_INFORMATION_TYPE;
  }
}

// Formats the message with this id from the message table of module, or of the running program,
// with the inserts as its arguments. Trailing line ends are stripped, and "" comes back when
// FormatMessageW produces nothing.
std::wstring EventText(DWORD eventId, const std::vector<std::wstring>& inserts, HMODULE module) {
  std::vector<DWORD_PTR> arguments;
  for (const std::wstring& insert : inserts) arguments.push_back(reinterpret_cast<DWORD_PTR>(insert.c_str()));
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      module ? module : GetModuleHandleW(nullptr), eventId, 0, reinterpret_cast<wchar_t*>(&text), 0,
      arguments.empty() ? nullptr : reinterpret_cast<va_list*>(arguments.data()));
  std::wstring result = length ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) result.pop_back();
  return result;
}

void EventLogSink(DWORD eventId, const std::vector<std::wstring>& inserts) {
  // The event source is registered once, on first use; if that registration failed, this sink
  // writes nothing for any later event.
  std::call_once(EventSourceOnce, [] { EventSource = RegisterEventSourceW(nullptr, EventSourceName); });
  if (!EventSource) return;
  std::vector<const wchar_t*> strings;
  for (const std::wstring& insert : inserts) strings.push_back(insert.c_str());
  ReportEventW(EventSource, EventTypeOf(eventId), 0, eventId, nullptr, static_cast<WORD>(strings.size()), 0,
               strings.empty() ? nullptr : strings.data(), nullptr);
}

void ConsoleLineSink(DWORD eventId, const std::vector<std::wstring>& inserts) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_s(&local, &now);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  // The stamp already ends with a space. The lock keeps lines written by different threads whole.
  const std::string line = stamp + WideToUtf8(EventText(eventId, inserts)) + "\n";
  std::lock_guard<std::mutex> hold(ConsoleMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
