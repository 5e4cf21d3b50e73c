/*
 * Starts detached threads through _beginthread, which reports failure as -1 cast to uintptr_t.
 */
#include "platform/threads.h"

#include <process.h>
#include <cstdint>

bool StartThread(void (*procedure)(void*), void* argument) {
  return _beginthread(procedure, 0, argument) != static_cast<uintptr_t>(-1);
}
