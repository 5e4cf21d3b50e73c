/*
 * Sends error boxes to a handler that tests set, and falls back to the platform display when none
 * is set.
 */
#include "platform/error_box.h"

#include <atomic>

static std::atomic<ErrorBoxHandler> Handler{nullptr};

void SetErrorBoxHandler(ErrorBoxHandler handler) { Handler.store(handler); }

void ShowErrorBox(const char* text, const char* caption) {
  if (ErrorBoxHandler handler = Handler.load()) {
    handler(text, caption);
    return;
  }
  DisplayErrorBox(text, caption);
}
