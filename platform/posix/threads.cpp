#include "platform/threads.h"

#include <pthread.h>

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
  Start* start = new Start{procedure, argument};
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Run, start) != 0) {
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}
