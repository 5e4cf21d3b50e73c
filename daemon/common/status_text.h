// The status text that `--status` prints: rendered from the table, and made
// safe again when read back. Plain C++ without system calls, so that every
// unattended edition renders and shows it alike; where it is kept is each
// edition's own business (daemon/linux/status_file.*, daemon/windows/status_file.*).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Names longer than this (as shown, escapes included) are shortened in the
// status text, with ShortenedNameMark after them.
const size_t StatusNameBytes = 512;

// The largest status text a reader accepts. The writer's worst case stays
// well below it: one thread per session and the unit's TasksMax of 65,536
// allow at most 65,536 entries, each at most StatusNameBytes + 4 (the mark)
// + 3 ("  (") + 4 x 19 (an address of 19 bytes, all escaped) + 3 (")\n\n")
// = 598 bytes, which is 39,190,528 bytes, plus the heading and the count
// line; 64 MiB holds 112,000 such entries.
const long long MaxStatusTextBytes = 64LL << 20;
const long long StatusSessionsAtMost = 65536;
const long long StatusEntryBytesAtMost = static_cast<long long>(StatusNameBytes) + 4 + 3 + 4 * 19 + 3;
static_assert(StatusSessionsAtMost * StatusEntryBytesAtMost + 200 <= MaxStatusTextBytes,
              "the status text can outgrow its reader");

// What the status text needs, copied from the table under MessageGate so that
// the rendering holds up no session.
struct StatusSnapshot {
  std::string standby;  // the standby line, or empty while serving
  // Per record: its name (at most StatusNameBytes + 1 bytes: enough to tell
  // that it is shortened), a NUL, its address, a NUL.
  std::string records;
  int32_t admitted = 0;
};

// Takes the gate only to copy; out of memory throws std::bad_alloc after the
// gate is released.
StatusSnapshot TakeStatusSnapshot();

// The heading, one entry per record and the count line, with line ends
// normalised and names in UTF-8, long ones shortened. The count is
// AdmittedCount, not the table's size: a table addition that failed leaves
// the table one short. Without the gate.
std::string RenderStatusText(const StatusSnapshot& snapshot);

// RenderStatusText(TakeStatusSnapshot()), then the note, when there is one.
std::string StatusText();

// A line the status text ends with, e.g. the status page's HTTPS certificate
// fingerprint; "" for none. Any thread.
void SetStatusNote(const std::string& line);

// A text read from a status file, fit for a terminal whoever wrote it: line
// ends kept, every other control (C0, DEL, C1) and every byte that is not
// UTF-8 shown as \xNN.
std::string SafeStatusText(const std::string& text);
