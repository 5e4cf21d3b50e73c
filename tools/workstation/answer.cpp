/*
 * Turns a received frame into a ServerAnswer and builds the join request text. Parsing checks for
 * the unencoded keep-alive first, then decodes the text and accepts either an Added answer or the
 * fixed wrong-version text. Anything else stays Unknown, with only its text kept for reporting.
 */
#include "tools/workstation/answer.h"

#include "foundation/clsArray.h"
#include "net/discovery_texts.h"

// Accepts an optional leading minus followed by at least one digit, with no range limit, so "-"
// and "" fail while "2147483647" passes.
static bool IsDecimalNumber(const char* text) {
  if (*text == '-') ++text;
  if (*text == '\0') return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

ServerAnswer ParseAnswerFrame(const unsigned char frame[WorkstationFrameSize]) {
  ServerAnswer answer;
  if (IsPlainKeepAliveFrame(frame)) {
    answer.kind = AnswerKind::KeepAlive;
    answer.text = "_";
    return answer;
  }
  clsString text = DecodeFrameText(frame);
  answer.text = text.Text();
  clsArray<clsString> fields;
  // Rebuilding the text from the fields catches what the split hides: "ADDED~T7~1~" gives three
  // fields but rebuilds as "ADDED~T7~1", which differs, so the answer stays Unknown.
  text.Split('~', fields);
  // The split drops an empty last field: "ADDED~tag~1~" is not the answer.
  if (fields.Count() == 3 && fields.Item(0)->Equals("ADDED") && IsDecimalNumber(fields.Item(2)->Text()) &&
      answer.text == std::string("ADDED~") + fields.Item(1)->Text() + "~" + fields.Item(2)->Text()) {
    answer.kind = AnswerKind::Added;
    answer.tag = fields.Item(1)->Text();
    answer.sessionNumber = fields.Item(2)->Text();
  } else if (text.Equals("WrongVersion~")) {
    answer.kind = AnswerKind::WrongVersion;
  }
  return answer;
}

std::string JoinRequestText(const std::string& name, const std::string& tag) {
  // A "~" in either part would add fields and shift the tag the server echoes.
  if (name.find_first_of("~") != std::string::npos || tag.find_first_of("~") != std::string::npos) return "";
  if (tag.empty()) return "";  // an empty last field would vanish and leave three fields
  std::string text = std::string("ADDUSER~") + ProtocolVersion + "~" + name + "~" + tag;
  // A text equal to the frame size is refused too, since the encoder needs one byte for the
  // terminator.
  if (text.size() >= static_cast<size_t>(WorkstationFrameSize)) return "";
  return text;
}
