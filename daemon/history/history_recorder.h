// Records the sessions into the usage history. The session events only queue
// a line (never waiting for the disk, so never while the message gate waits);
// a thread of its own writes the queue out and syncs it once a second.
#pragma once

#include <string>

#include "daemon/history/history_line.h"
#include "daemon/history/history_summary.h"
#include "net/session_events.h"

// A line for the front end's log, from the recording thread.
typedef void (*HistoryWarning)(const std::string& line);

// Repairs what a crash left (a torn last line; the sessions still open then
// are closed as "stop" at the last time recorded), removes the files older
// than keepDays (the settings' history-days) and starts the thread. False (and why) when it cannot record.
bool StartHistory(const std::string& folder, long keepDays, HistoryWarning warn, std::string* problem);

void RecordJoined(const SessionRecord& record);
void RecordLeft(const SessionRecord& record, SessionEnd why);
void RecordRefused(const SessionRecord& record, const char* reason);
void RecordNotServed(NotServed why);
// Any line, with its time; what the calls above come to.
void RecordHistoryLine(const HistoryLine& line);

// The size in MB past which a day's file keeps no more joins and refusals
// one by one but counts them by the minute (the settings' history-day-limit).
// Before StartHistory.
void SetHistoryDayLimit(long megabytes);
// The seats in force (the settings' seats, 0: not known), kept at the start
// so that a report over that time shows them. Before StartHistory.
void SetHistorySeats(long seats);

// The figures of the day starting at dayStart (UTC) as the recorder wrote
// them to folder, without reading its file: true for today's (and the day
// before, until its summary is there) while the recorder runs.
bool LiveDayFigures(const std::string& folder, long long dayStart, long long now, DaySummary* summary);

// Closes the sessions still open as "stop", writes and syncs what is queued
// and ends the thread.
void StopHistory();

// Seconds since 1970; replaceable by a test.
extern long long (*HistoryClock)();
// Seconds of a clock that never steps, to tell a step of the one above;
// replaceable by a test.
extern long long (*HistorySteadyClock)();
