/*
 * Sleeps the whole time, restarting nanosleep with what remains whenever it returns early.
 */
#include "platform/sleep.h"

#include <ctime>

void Sleep(unsigned long milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}
