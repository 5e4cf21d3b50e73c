// The unattended editions' log: lines wait in a queue of bounded size and a
// thread of their own hands them to the output, so that an output that stops
// (a terminal on hold, a pipe nobody reads, a slow journal) holds up nobody
// but that thread. A line that finds the queue full is dropped and counted;
// once lines flow again, a notice says how many were lost.
#pragma once

#include <cstddef>
#include <string>

// Writes one whole line to the output; may block for as long as the output does.
typedef void (*LogSink)(const std::string& line);
// The line that reports count dropped lines, formatted as the front end logs.
typedef std::string (*DroppedNotice)(unsigned long long count);

const size_t LogQueueCapacity = 1000;

// Starts the writer thread; false when it cannot start.
bool StartLogQueue(LogSink sink, DroppedNotice notice, size_t capacity = LogQueueCapacity);

// Never waits for the output. Safe from any thread. False when no queue
// runs (not started, or failed to start): the caller writes the line itself.
bool QueueLogLine(const std::string& line);

// Gives the writer at most waitMs to write what is queued, then returns
// (true when everything was written). A writer stuck on its output is left
// behind; the process ends without it.
bool StopLogQueue(unsigned long waitMs);
