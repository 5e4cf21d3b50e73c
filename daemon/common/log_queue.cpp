#include "daemon/common/log_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// Allocated once and never freed: a writer left behind at the stop may still
// hold them while the process ends.
struct LogQueue {
  std::mutex mutex;
  std::condition_variable wake;     // the writer: a line or the stop
  std::condition_variable drained;  // the stop: the writer is idle
  std::deque<std::string> lines;
  size_t capacity = LogQueueCapacity;
  unsigned long long dropped = 0;
  bool writing = false;
  bool stopping = false;
  LogSink sink = nullptr;
  DroppedNotice notice = nullptr;
  LogQueue* earlier = nullptr;  // kept: a writer of it may still run
};
std::atomic<LogQueue*> Queue{nullptr};

void WriterThread(LogQueue* queue) {
  std::unique_lock<std::mutex> hold(queue->mutex);
  for (;;) {
    queue->wake.wait(hold, [queue] { return !queue->lines.empty() || queue->stopping; });
    if (queue->lines.empty()) break;
    std::string line;
    line.swap(queue->lines.front());
    queue->lines.pop_front();
    queue->writing = true;
    hold.unlock();
    queue->sink(line);
    hold.lock();
    queue->writing = false;
    if (queue->lines.empty()) queue->drained.notify_all();
  }
  queue->drained.notify_all();
}

// Under the mutex: the notice first, if lines were dropped and it fits now.
void PutNoticeOfDropped(LogQueue* queue) {
  if (queue->dropped == 0 || queue->lines.size() >= queue->capacity) return;
  queue->lines.push_back(queue->notice(queue->dropped));
  queue->dropped = 0;
}
}  // namespace

bool StartLogQueue(LogSink sink, DroppedNotice notice, size_t capacity) {
  LogQueue* queue = new LogQueue();
  queue->sink = sink;
  queue->notice = notice;
  queue->capacity = capacity < 2 ? 2 : capacity;
  try {
    std::thread(WriterThread, queue).detach();
  } catch (...) {
    delete queue;
    return false;
  }
  queue->earlier = Queue;
  Queue = queue;
  return true;
}

bool QueueLogLine(const std::string& line) {
  LogQueue* queue = Queue;
  if (!queue) return false;
  {
    std::lock_guard<std::mutex> hold(queue->mutex);
    if (queue->stopping) return true;
    // One place stays free for the notice, so that it always fits first.
    if (queue->lines.size() + 1 >= queue->capacity) {
      ++queue->dropped;
      return true;
    }
    PutNoticeOfDropped(queue);
    queue->lines.push_back(line);
  }
  queue->wake.notify_one();
  return true;
}

bool StopLogQueue(unsigned long waitMs) {
  LogQueue* queue = Queue;
  if (!queue) return true;
  std::unique_lock<std::mutex> hold(queue->mutex);
  PutNoticeOfDropped(queue);
  queue->stopping = true;
  queue->wake.notify_one();
  return queue->drained.wait_for(hold, std::chrono::milliseconds(waitMs),
                                 [queue] { return queue->lines.empty() && !queue->writing; });
}
