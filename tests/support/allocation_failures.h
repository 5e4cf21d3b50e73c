// Injected allocation failures: a test binary that links
// allocation_failures.cpp replaces the program's allocation function, which
// then throws std::bad_alloc for the allocations a test arms it for.
#pragma once

#include <cstddef>

// The next `count` allocations of exactly `exactSize` bytes (0: any size) and
// of at least `fromBytes` bytes fail, in any thread that is not exempt.
void FailAllocations(int count, size_t exactSize, size_t fromBytes = 0);
void StopFailingAllocations();
int AllocationFailuresLeft();

// Allocations of the calling thread never fail (the test's own thread).
void ExemptThisThreadFromAllocationFailures();
