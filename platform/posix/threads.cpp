#include "platform/threads.h"

#include <pthread.h>

#include <new>

namespace {
struct Start {
  void (*procedure)(void*);
  void* argument;
};

void* Run(void* start) {
  Start copy = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  copy.procedure(copy.argument);
  return nullptr;
}
}  // namespace

bool StartThread(void (*procedure)(void*), void* argument) {
  // Out of memory is a thread that could not start, not an exception in the caller.
  Start* start = new (std::nothrow) Start{procedure, argument};
  if (!start) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Run, start) != 0) {
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}
