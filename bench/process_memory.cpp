/*
 * Reads one named field of another process's /proc status as a number.
 */
#include "bench/process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

long ProcessStatusField(int pid, const char* field) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", pid);
  FILE* status = std::fopen(path, "r");
  if (!status) return -1;
  char line[256];
  long value = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    // The colon check keeps a longer field sharing the prefix from matching; strtol skips spaces
    // and stops at the unit, so "VmRSS:  1234 kB" gives 1234.
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      value = std::strtol(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return value;
}
