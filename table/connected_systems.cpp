#include "table/connected_systems.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

ConnectedSystemsTableData ConnectedSystemsTable = {0, nullptr, 0};

const char ConnectedSystemsHeading[] = "Connected Systems:\r\n\r\n";

namespace {
// Held by a change (which also holds MessageGate) while it moves records, and
// by a copy for the GUI thread; never while anything else is waited for.
std::mutex TableMoves;

// Room for the first records; then the block doubles, so that N additions move
// about 2N records in all instead of N²/2.
const int32_t FirstCapacity = 16;

SessionRecord* AllocateRecords(int32_t count) {
  size_t records = static_cast<size_t>(count);
  if (records > static_cast<size_t>(-1) / sizeof(SessionRecord)) throw std::bad_alloc();
  // From the program's allocation function (not malloc), which out-of-memory
  // tests replace; it throws std::bad_alloc itself.
  return static_cast<SessionRecord*>(::operator new(records * sizeof(SessionRecord)));
}

int32_t GrownCapacity(int32_t capacity) {
  if (capacity < FirstCapacity) return FirstCapacity;
  if (capacity > INT32_MAX / 2) return INT32_MAX;
  return capacity * 2;
}

// A record field is a fixed array; a field without a terminator is taken up
// to the end of the array, never beyond.
template <size_t Size>
void AppendField(clsString& text, const char (&field)[Size]) {
  if (std::memchr(field, '\0', Size)) {
    text.Append(field);
    return;
  }
  char bounded[Size + 1];
  std::memcpy(bounded, field, Size);
  bounded[Size] = '\0';
  text.Append(bounded);
}
}  // namespace

void AddConnectedSystem(SessionRecord record) {
  try {
    ConnectedSystemsTableData& table = ConnectedSystemsTable;
    if (table.count == INT32_MAX) return;
    if (table.count == table.capacity) {
      // Allocated before anything changes: a failure drops this addition only.
      const int32_t capacity = GrownCapacity(table.capacity);
      SessionRecord* grown = AllocateRecords(capacity);
      std::lock_guard<std::mutex> moving(TableMoves);
      if (table.count > 0) std::memcpy(grown, table.records, sizeof(SessionRecord) * static_cast<size_t>(table.count));
      ::operator delete(table.records);
      table.records = grown;
      table.capacity = capacity;
    }
    {
      std::lock_guard<std::mutex> moving(TableMoves);
      std::memcpy(&table.records[table.count], &record, sizeof record);
      ++table.count;
    }
    RefreshConnectedSystems();
  } catch (...) {
    // A change that fails is dropped; the session goes on regardless.
  }
}

void RemoveConnectedSystem(int32_t id) {
  try {
    ConnectedSystemsTableData& table = ConnectedSystemsTable;
    int32_t found = 0;
    while (found < table.count && table.records[found].sessionId != id) ++found;
    if (found == table.count) return;
    {
      std::lock_guard<std::mutex> moving(TableMoves);
      const int32_t after = table.count - 1 - found;
      if (after > 0) {
        std::memmove(table.records + found, table.records + found + 1, sizeof(SessionRecord) * static_cast<size_t>(after));
      }
      --table.count;
      if (table.count == 0) {
        // An empty table holds no memory, however many it held at its peak.
        ::operator delete(table.records);
        table.records = nullptr;
        table.capacity = 0;
      }
    }
    RefreshConnectedSystems();
  } catch (...) {
  }
}

SessionRecord* CopyConnectedSystems(int32_t& count) {
  std::lock_guard<std::mutex> moving(TableMoves);
  count = 0;
  if (ConnectedSystemsTable.count == 0) return nullptr;
  SessionRecord* copy = new SessionRecord[static_cast<size_t>(ConnectedSystemsTable.count)];
  count = ConnectedSystemsTable.count;
  std::memcpy(copy, ConnectedSystemsTable.records, sizeof(SessionRecord) * static_cast<size_t>(count));
  return copy;
}

clsString* ConnectedSystemsText(const SessionRecord* records, int32_t count) {
  clsString* text = new clsString();
  try {
    for (int32_t i = 0; i < count; ++i) {
      const SessionRecord& record = records[i];
      AppendField(*text, record.name);
      text->Append("  (");
      AppendField(*text, record.addressText);
      text->Append(")\n\r\n\r");
    }
  } catch (...) {
    delete text;
    throw;
  }
  return text;
}

clsString* ConnectedSystemsText() { return ConnectedSystemsText(ConnectedSystemsTable.records, ConnectedSystemsTable.count); }
