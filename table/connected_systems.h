// The process-wide table of admitted workstations, in admission order, and the
// text that shows it. Changed only under MessageGate.
#pragma once

#include <cstdint>

#include "foundation/clsString.h"
#include "net/session_record.h"

struct ConnectedSystemsTableData {
  int32_t count;
  SessionRecord* records;  // count records in admission order, then spare room
  int32_t capacity;        // records the block holds; 0 when records is null
};
extern ConnectedSystemsTableData ConnectedSystemsTable;

void AddConnectedSystem(SessionRecord record);
void RemoveConnectedSystem(int32_t id);

// Tells the front end that the table changed; called under MessageGate after
// each change, so it renders nothing and waits for nothing.
void RefreshConnectedSystems();

// A copy of the table for a thread without MessageGate (the GUI thread): the
// changes hold this copy off for their own few moves only. Caller owns the
// records (delete[]); null when the table is empty. Throws std::bad_alloc.
SessionRecord* CopyConnectedSystems(int32_t& count);

extern const char ConnectedSystemsHeading[];  // "Connected Systems:\r\n\r\n"

// One "name  (address)\n\r\n\r" entry per record, in table order; caller owns it.
clsString* ConnectedSystemsText();
clsString* ConnectedSystemsText(const SessionRecord* records, int32_t count);
