// Frames of the session protocol as a workstation sees them: 1024 bytes,
// bit-reversed text, except the plain keep-alive answer.
#pragma once

#include "foundation/clsString.h"

const int WorkstationFrameSize = 1024;

// Encodes text into a whole frame, zero-padded. Fails when the text leaves no
// room for its terminator inside the frame.
bool EncodeMessageFrame(const char* text, unsigned char frame[WorkstationFrameSize]);

// The text of an encoded frame: its decoded bytes up to the first NUL, never
// reading past the frame.
clsString DecodeFrameText(const unsigned char frame[WorkstationFrameSize]);

// The keep-alive answer travels unencoded: "_" and zero bytes.
bool IsPlainKeepAliveFrame(const unsigned char frame[WorkstationFrameSize]);
