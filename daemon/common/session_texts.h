// The session events as the unattended editions show them: the Linux log's
// lines, and the parts that the Windows events insert into the same texts.
// Names and addresses come out in UTF-8, escaped as TerminalName does.
#pragma once

#include <cstdint>
#include <string>

#include "net/session_events.h"

std::string ShownName(const SessionRecord& record);
std::string ShownAddress(const SessionRecord& record);
// Why a session ended, e.g. "30 s of silence".
std::string EndReasonText(SessionEnd why);
// Ends that the workstation chose are normal; the others deserve a warning.
bool IsNormalEnd(SessionEnd why);

std::string JoinedText(const SessionRecord& record, int32_t connected);
std::string EndedText(const SessionRecord& record, SessionEnd why, int32_t connected);
// count: the refusals the line stands for (see refusal_limit.h).
std::string RefusedText(const SessionRecord& record, unsigned long count = 1);
// The same for an address as ShownAddress shows it (counts held back).
std::string RefusedText(const std::string& shownAddress, unsigned long count);
