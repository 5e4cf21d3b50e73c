// The number of admitted sessions: changed by the sessions under MessageGate,
// read without it by whatever shows it.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> AdmittedCount;
