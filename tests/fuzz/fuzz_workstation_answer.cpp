// Any answer frame: the tool takes "ADDED~tag~number" only as exactly that,
// and reads nothing past the frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/session_protocol.h"
#include "tools/workstation/answer.h"

namespace {
void Check(const unsigned char frame[WorkstationFrameSize]) {
  const ServerAnswer answer = ParseAnswerFrame(frame);
  if (answer.text.size() > static_cast<size_t>(WorkstationFrameSize)) std::abort();
  if (answer.kind == AnswerKind::Added) {
    if (answer.text != "ADDED~" + answer.tag + "~" + answer.sessionNumber) std::abort();
    if (answer.tag.find('~') != std::string::npos) std::abort();
    const std::string& number = answer.sessionNumber;
    const size_t digits = number.compare(0, 1, "-") == 0 ? 1 : 0;
    if (number.size() == digits || number.find_first_not_of("0123456789", digits) != std::string::npos) std::abort();
  }
  if (answer.kind == AnswerKind::WrongVersion && answer.text != "WrongVersion~") std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is the text as the server writes it: the frame as it travels
  // encoded, and the same bytes taken as a frame that came unencoded.
  unsigned char plain[WorkstationFrameSize] = {};
  unsigned char encoded[WorkstationFrameSize];
  std::memcpy(plain, data, size < sizeof plain ? size : sizeof plain);
  ReverseBits(encoded, sizeof encoded, plain);
  Check(plain);
  Check(encoded);
  return 0;
}
