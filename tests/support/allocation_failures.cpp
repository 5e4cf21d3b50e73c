/*
 * Replaces the global allocation and deallocation functions so that tests can make chosen
 * allocations throw std::bad_alloc. FailAllocations stores a count and size filters in atomics.
 * Every form of operator new goes through the plain one, which asks ShouldFail before calling
 * malloc, and every delete calls free. Each failure lowers the count, so AllocationFailuresLeft
 * reports the failures not yet used.
 */
#include "allocation_failures.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> FailSize{0};
std::atomic<size_t> FailFromBytes{0};
std::atomic<int> FailuresLeft{0};
// Per thread, so exempting one thread leaves other threads' allocations subject to failure.
thread_local bool Exempt = false;

// For example, FailAllocations(1, 0, 400) fails the next request of 400 bytes or more. fetch_sub
// returns the old value, so if two threads race for the last failure, only the one that saw a
// positive count fails.
bool ShouldFail(size_t size) {
  if (Exempt || FailuresLeft.load() <= 0) return false;
  const size_t exact = FailSize.load();
  if ((exact != 0 && size != exact) || size < FailFromBytes.load()) return false;
  return FailuresLeft.fetch_sub(1) > 0;
}
}  // namespace

void FailAllocations(int count, size_t exactSize, size_t fromBytes) {
  FailSize = exactSize;
  FailFromBytes = fromBytes;
  FailuresLeft = count;
}

void StopFailingAllocations() { FailuresLeft = 0; }

int AllocationFailuresLeft() { return FailuresLeft.load(); }

void ExemptThisThreadFromAllocationFailures() { Exempt = true; }

// Blocks come from malloc and go back to free: this file replaces both sides,
// the nothrow forms included, so that no block crosses from another allocator.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
  if (ShouldFail(size)) throw std::bad_alloc();
  // A zero-byte request is given one byte, so a non-null block always comes back.
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
// The nothrow forms return nullptr wherever the throwing form would throw.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
