/*
 * Decodes a received session frame and decides what the session does with it: four fields are a
 * join, a lone EXIT ends the session, and anything else keeps an admitted session but disconnects
 * one not yet admitted.
 */
#include "net/session_protocol.h"

SessionAction ClassifySessionMessage(const clsArray<clsString>& fields, bool admitted) {
  if (fields.Count() == 4) {
    if (admitted) return SessionAction::KeepAlive;  // a second join admits nothing
    if (!fields.Item(0)->Equals("ADDUSER")) return SessionAction::Disconnect;
    if (!fields.Item(1)->Equals("V2.00")) return SessionAction::WrongVersion;
    return SessionAction::Admit;
  }
  if (fields.Count() == 1 && fields.Item(0)->Equals("EXIT")) return SessionAction::Exit;
  return admitted ? SessionAction::KeepAlive : SessionAction::Disconnect;
}

SessionAction ReadSessionMessage(const unsigned char* received, unsigned char* work, clsString* message,
                                 clsArray<clsString>* fields, bool admitted) {
  ReverseBits(work, FrameSize, received);
  fields->Clear();
  message->Assign(reinterpret_cast<const char*>(work));
  // Fields are separated by '~', so ADDUSER~V2.00~name~x gives four fields and takes the join
  // branch.
  message->Split('~', *fields);
  return ClassifySessionMessage(*fields, admitted);
}
