// Any received block: the session admits only a join request of the right
// version from a waiting session, and reads nothing past the frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "net/session_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is the text a workstation sends; the frame is what one receive
  // leaves of it, encoded, with zeros after it.
  unsigned char text[FrameSize] = {};
  std::memcpy(text, data, size < sizeof text ? size : sizeof text);
  unsigned char received[FrameSize];
  ReverseBits(received, sizeof received, text);
  unsigned char work[FrameSize + 1] = {};
  clsString message;
  clsArray<clsString> fields;
  for (bool admitted : {false, true}) {
    const SessionAction action = ReadSessionMessage(received, work, &message, &fields, admitted);
    if (message.Length() > FrameSize) std::abort();
    if (action == SessionAction::Admit &&
        (admitted || fields.Count() != 4 || !fields.Item(0)->Equals("ADDUSER") || !fields.Item(1)->Equals("V2.00")))
      std::abort();
    if (action == SessionAction::WrongVersion && (admitted || !fields.Item(0)->Equals("ADDUSER"))) std::abort();
  }
  return 0;
}
