#include "platform/error_box.h"

#include <atomic>
#include <cstdio>

static std::atomic<ErrorBoxHandler> Handler{nullptr};

void SetErrorBoxHandler(ErrorBoxHandler handler) { Handler.store(handler); }

void ShowErrorBox(const char* text, const char* caption) {
  if (ErrorBoxHandler handler = Handler.load()) {
    handler(text, caption);
    return;
  }
  std::fprintf(stderr, "%s %s\n", caption, text);
  std::fflush(stderr);
}
