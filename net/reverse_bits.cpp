/*
 * Mirrors the bit order of each of length bytes from in into out: 0x01 becomes 0x80, 0x06 becomes
 * 0x60.
 */
#include "net/session_protocol.h"

void ReverseBits(unsigned char* out, size_t length, const unsigned char* in) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = in[i];
    unsigned char reversed = 0;
    for (int bit = 7; bit >= 0; --bit) {
      if (byte & (1u << bit)) reversed = static_cast<unsigned char>(reversed | (1u << (7 - bit)));
    }
    out[i] = reversed;
  }
}
