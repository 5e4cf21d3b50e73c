// The Linux server's stop requests: SIGTERM (the service manager), SIGINT
// (Ctrl-C), SIGHUP (the terminal gone), and a listener that failed, which
// the accept thread passes to the main thread as SIGUSR1.
#pragma once

// Blocks them in the calling thread; called before any other thread starts,
// so that every thread inherits it and only the main thread's waits take them.
void BlockStopSignals();

// Waits at most milliseconds; true when a stop was requested.
bool WaitForStop(unsigned long milliseconds);
void WaitForStopForever();

// The request that ended the wait: "SIGTERM", "SIGINT" or "SIGHUP".
const char* StopSignalName();
// True when it was the listener's failure; *error is then the socket layer's code.
bool ListenerFailed(int* error);

// The accept thread's report (see PlugInListenerEnded): wakes the main thread.
void StopForListenerFailure(int error);
