// Any datagram: the classification must neither crash nor read past the text.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1023) size = 1023;  // the responder receives at most 1023 bytes
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  ClassifyDiscovery(text.data(), "");
  ClassifyDiscovery(text.data(), "12345");
  return 0;
}
