// The service's events: one message-table id (messages.mc) and its insertion
// texts each. The service sends them to the Event Log, --foreground prints
// them as lines, and tests record them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "daemon/windows/messages.h"

const wchar_t EventSourceName[] = L"Torvane License Manager";

typedef void (*EventSink)(DWORD eventId, const std::vector<std::wstring>& inserts);

// Set once, before any thread reports.
void SetEventSink(EventSink sink);

// Inserts in UTF-8; safe from any thread. While the queue runs it never waits
// for the sink.
void ReportServiceEvent(DWORD eventId, const std::vector<std::string>& inserts = {});

// Events wait in a queue of bounded size and a thread of their own hands them
// to the sink, so that a sink that stops (a console in selection mode, a slow
// Event Log) holds up no session. An event that finds the queue full is
// dropped and counted; once events flow again, MSG_EVENTS_DROPPED says how many.
const size_t EventQueueCapacity = 1000;
bool StartEventQueue(size_t capacity = EventQueueCapacity);  // false: events go straight to the sink
// Gives the thread at most waitMs to hand on what is queued; true when it did.
bool StopEventQueue(unsigned long waitMs);

// The Event Log's type that the id's severity stands for.
WORD EventTypeOf(DWORD eventId);

// The message of the table in module (null: this program) with the inserts,
// without the line end the table adds; empty when the id has no message.
std::wstring EventText(DWORD eventId, const std::vector<std::wstring>& inserts, HMODULE module = nullptr);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// The sinks.
void EventLogSink(DWORD eventId, const std::vector<std::wstring>& inserts);
void ConsoleLineSink(DWORD eventId, const std::vector<std::wstring>& inserts);
