// The server that the service runs, and --foreground in the console: the
// network start of the tray program, an event per happening, the status file.
#pragma once

#include <windows.h>

#include "net/session_events.h"

enum class ServerEnd { Stopped, PortsUnavailable };

// The service's own exit code (with ERROR_SERVICE_SPECIFIC_ERROR), and
// --foreground's exit code. (2, for another server, is no longer used: the
// server stands by instead.)
const DWORD ServiceCodePortsUnavailable = 1;

// Runs until a stop is requested or the start fails. A server that finds
// another one stands by until a probe goes unanswered, then takes over.
// serving() is called once the start is over and the server serves or stands
// by (a service reports RUNNING then).
ServerEnd RunServer(void (*serving)());

// From any thread, once: why is the stop event's text ("stop request", ...).
void RequestStop(const char* why);

// What the server plugs into the sessions: an event per join and leave; one
// per address and minute for refused joins, one per 10 s for connections not
// served, each with the count of the meantime.
extern const SessionEvents ServiceSessionEvents;
// The connections not served since the last such event; called at the stop.
void ReportNotServedRemainder();
