// What the server said in one answer frame.
#pragma once

#include <string>

#include "tools/workstation/frame.h"

enum class AnswerKind {
  Added,         // "ADDED~tag~number"
  WrongVersion,  // "WrongVersion~"
  KeepAlive,     // the plain "_" frame
  Unknown        // anything else
};

struct ServerAnswer {
  AnswerKind kind = AnswerKind::Unknown;
  std::string tag;            // Added: the request tag echoed back
  std::string sessionNumber;  // Added: the number the server assigned
  std::string text;           // the decoded text, for reporting unknown answers
};

ServerAnswer ParseAnswerFrame(const unsigned char frame[WorkstationFrameSize]);

// The join request text; empty when name or tag cannot travel in one frame
// (a "~" would shift the fields, and the text must leave room for its NUL).
std::string JoinRequestText(const std::string& name, const std::string& tag);
