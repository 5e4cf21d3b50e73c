// Any day-file line: a line the reader takes is one the writer writes, byte
// for byte, so that nothing read back differs from what was recorded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "daemon/history/history_line.h"

namespace {
// The file's checksum (FNV-1a), so that most inputs reach the fields.
std::string WithChecksum(const std::string& body) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : body) hash = (hash ^ c) * 16777619u;
  char sum[16];
  std::snprintf(sum, sizeof sum, "\t%08x", static_cast<unsigned>(hash));
  return body + sum;
}

void Check(const std::string& text) {
  HistoryLine line = HistoryLine();
  if (!DecodeHistoryLine(text.data(), text.size(), &line)) return;
  if (EncodeHistoryLine(line) != text + "\n") {
    std::fprintf(stderr, "accepted line does not write back as read\n");
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text);
  Check(WithChecksum(text));
  return 0;
}
