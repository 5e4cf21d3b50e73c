// Any status file, as `--status` shows it on both editions: what reaches the
// terminal is UTF-8 with no control but the line end, and a file that is
// already that is shown as it is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "daemon/common/status_text.h"
#include "daemon/common/utf8.h"
#include "daemon/windows/status_read.h"

namespace {
void Fail(const char* why) {
  std::fprintf(stderr, "status file: %s\n", why);
  std::abort();
}

// UTF-8 with no C0 control but '\n', no DEL and no C1 control.
bool FitForTerminal(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = Utf8Sequence(text, i, &c);
    if (length == 0 || (c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0)) return false;
    i += length;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string shown = SafeStatusText(raw);
  if (!FitForTerminal(shown)) Fail("not fit for a terminal");
  if (FitForTerminal(raw) && shown != raw) Fail("a sound text changed");
  std::string text;
  if (StatusFromFileText(raw, "C:\\ProgramData\\status", &text) != 0) Fail("a file of the server's size refused");
  if (text != shown) Fail("the editions show the file otherwise");
  return 0;
}
