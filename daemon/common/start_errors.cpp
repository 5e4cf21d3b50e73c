/*
 * Gathers the socket layer's messages while a start runs, under one mutex because the responder
 * thread may report at any time. BeginStart opens a start, KeepStartError appends to it, and
 * TakeStartErrors(true) closes it.
 */
#include "daemon/common/start_errors.h"

#include <mutex>

#include "daemon/common/terminal_text.h"

namespace {
std::mutex StartMutex;
bool Starting = true;
std::string StartErrors;
}  // namespace

bool KeepStartError(const std::string& line) {
  std::lock_guard<std::mutex> hold(StartMutex);
  if (!Starting) return false;
  // Messages "a" then "b" give "a; b".
  StartErrors += (StartErrors.empty() ? "" : "; ") + line;
  return true;
}

void BeginStart() {
  std::lock_guard<std::mutex> hold(StartMutex);
  Starting = true;
  StartErrors.clear();
}

std::string TakeStartErrors(bool last) {
  std::lock_guard<std::mutex> hold(StartMutex);
  if (last) Starting = false;
  std::string errors;
  // The swap empties the buffer, so each message is handed out once.
  errors.swap(StartErrors);
  return errors;
}

std::string WithoutLineEnds(const char* paneText) {
  std::string text = TerminalText(paneText);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
