/*
 * The headless error display writes the caption and text on one line of standard error.
 */
#include "platform/error_box.h"

#include <cstdio>

void DisplayErrorBox(const char* text, const char* caption) {
  std::fprintf(stderr, "%s %s\n", caption, text);
  std::fflush(stderr);
}
