// Ctrl-C (and, off Windows, SIGTERM) asks the tool to leave cleanly.
#pragma once

void InstallStopHandler();
bool StopRequested();
// Sleeps up to milliseconds, waking early when a stop is requested.
void SleepUnlessStopped(unsigned long milliseconds);
