// Radix-10 text of a 32-bit signed integer (_itoa_s where the run-time has it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void DecimalText(int32_t value, char* buffer, size_t size) {
#ifdef _WIN32
  _itoa_s(value, buffer, size, 10);
#else
  std::snprintf(buffer, size, "%d", static_cast<int>(value));
#endif
}
