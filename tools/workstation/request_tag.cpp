#include "tools/workstation/request_tag.h"

#include <chrono>

std::string NewRequestTag() {
  // Only needs to differ between the requests of nearby runs.
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::to_string(static_cast<unsigned long long>(ticks) % 1000000ULL + 1);
}
