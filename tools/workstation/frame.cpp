/*
 * Converts between text and the fixed 1024-byte wire frame. Encoding zero-pads the text and passes
 * the whole frame through ReverseBits; decoding passes it back and stops at the first zero byte.
 * The plain keep-alive answer is recognised without decoding.
 */
#include "tools/workstation/frame.h"

#include <cstring>

#include "net/session_protocol.h"

bool EncodeMessageFrame(const char* text, unsigned char frame[WorkstationFrameSize]) {
  const size_t length = std::strlen(text);
  // A length equal to the frame size is also rejected, so at least one zero byte always follows
  // the text: 1023 characters fit, 1024 do not.
  if (length >= static_cast<size_t>(WorkstationFrameSize)) return false;
  unsigned char plain[WorkstationFrameSize];
  std::memset(plain, 0, sizeof plain);
  std::memcpy(plain, text, length);
  ReverseBits(frame, WorkstationFrameSize, plain);
  return true;
}

clsString DecodeFrameText(const unsigned char frame[WorkstationFrameSize]) {
  // One spare byte keeps a frame without any zero byte terminated.
  char text[WorkstationFrameSize + 1];
  ReverseBits(reinterpret_cast<unsigned char*>(text), WorkstationFrameSize, frame);
  text[WorkstationFrameSize] = '\0';
  return clsString(text);
}

// Any nonzero byte after the first, such as a second character, means the frame is not the plain
// keep-alive.
bool IsPlainKeepAliveFrame(const unsigned char frame[WorkstationFrameSize]) {
  if (frame[0] != '_') return false;
  for (int i = 1; i < WorkstationFrameSize; ++i) {
    if (frame[i] != 0) return false;
  }
  return true;
}
