// The process-wide table of admitted workstations, in admission order, and the
// text that shows it. Changed only under MessageGate.
#pragma once

#include <cstdint>

#include "foundation/clsString.h"
#include "net/session_record.h"

struct ConnectedSystemsTableData {
  int32_t count;
  SessionRecord* records;  // exactly count records
};
extern ConnectedSystemsTableData ConnectedSystemsTable;

void AddConnectedSystem(SessionRecord record);
void RemoveConnectedSystem(int32_t id);
void RefreshConnectedSystems();

extern const char ConnectedSystemsHeading[];  // "Connected Systems:\r\n\r\n"

// One "name  (address)\n\r\n\r" entry per record, in table order; caller owns it.
clsString* ConnectedSystemsText();

// Writes the heading and entries where the front end shows them (the panes on
// Windows, the terminal in the headless server).
void ShowConnectedSystems(const clsString& entries);
