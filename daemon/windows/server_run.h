// The server that the service runs, and --foreground in the console: the
// network start of the tray program, an event per happening, the status file.
#pragma once

#include <windows.h>

enum class ServerEnd { Stopped, PortsUnavailable, AnotherServer };

// The service's own exit codes (with ERROR_SERVICE_SPECIFIC_ERROR), and
// --foreground's exit codes.
const DWORD ServiceCodePortsUnavailable = 1;
const DWORD ServiceCodeAnotherServer = 2;

// Runs until a stop is requested or the start fails. serving() is called once
// the start is over and the server serves (a service reports RUNNING then).
ServerEnd RunServer(void (*serving)());

// From any thread, once: why is the stop event's text ("stop request", ...).
void RequestStop(const char* why);
