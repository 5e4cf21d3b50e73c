// What /proc/PID/status says about another process.
#pragma once

// A field of /proc/PID/status in its own unit (kB for VmRSS); -1 when unknown.
long ProcessStatusField(int pid, const char* field);
