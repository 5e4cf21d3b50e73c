/*
 * Runs one writer thread that calls the edition's publish function after MarkStatusChanged has set
 * Changed. After each call it pauses StatusWriteIntervalMs. Changed and Stopping are shared under
 * WriterMutex, and WriterWake wakes the thread for either one.
 */
#include "daemon/common/status_writer.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {
std::mutex WriterMutex;
std::condition_variable WriterWake;
bool Changed = false;
bool Stopping = false;
std::thread Writer;

void WriterThread(StatusPublish publish) {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(WriterMutex);
      WriterWake.wait(hold, [] { return Changed || Stopping; });
      if (Stopping) return;
      // Cleared before publishing, so a mark made during publish brings another round after the
      // pause.
      Changed = false;
    }
    const bool published = publish();
    // Changes in the meantime only mark the file. A failed write is tried again.
    std::unique_lock<std::mutex> hold(WriterMutex);
    if (!published) Changed = true;
    // The pause follows every publish, so with 250 ms there are at most four writes a second; a
    // stop ends the pause early.
    if (WriterWake.wait_for(hold, std::chrono::milliseconds(StatusWriteIntervalMs), [] { return Stopping; })) return;
  }
}
}  // namespace

bool StartStatusWriterThread(StatusPublish publish) {
  {
    std::lock_guard<std::mutex> hold(WriterMutex);
    // Reset so that a start after StopStatusWriterThread does not stop at once.
    Changed = Stopping = false;
  }
  try {
    Writer = std::thread(WriterThread, publish);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void MarkStatusChanged() {
  {
    std::lock_guard<std::mutex> hold(WriterMutex);
    Changed = true;
  }
  WriterWake.notify_one();
}

void StopStatusWriterThread() {
  if (!Writer.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(WriterMutex);
    Stopping = true;
  }
  WriterWake.notify_one();
  Writer.join();
}
