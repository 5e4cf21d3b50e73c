// The headless server's log: one line per event on standard output. On a
// terminal or into a file each line starts with a local timestamp; into the
// journal (standard output is the stream that JOURNAL_STREAM names) it starts
// with a syslog priority instead, and journald adds the time.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// Looks once at where out leads and starts the log's own writer thread; the
// server calls it before any other thread starts.
void StartLog(std::FILE* out);
// Waits at most LogStopWaitMs for the queued lines to go out.
void StopLog();
const unsigned long LogStopWaitMs = 1000;

// Queues one whole line; safe from any thread, and never waits for the
// output (see daemon/common/log_queue.h).
void LogLine(LogPriority priority, const std::string& text);

// JOURNAL_STREAM is "device:inode" of the journal's stream; it only counts for
// the stream it names, not for one that a child of the service redirected.
bool IsJournalStream(const char* journalStream, unsigned long long device, unsigned long long inode);

std::string FormatLogLine(bool journal, LogPriority priority, const std::string& text, std::time_t now);
