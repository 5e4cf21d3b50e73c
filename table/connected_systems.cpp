#include "table/connected_systems.h"

#include <cstdlib>
#include <cstring>
#include <new>

ConnectedSystemsTableData ConnectedSystemsTable = {0, nullptr};

const char ConnectedSystemsHeading[] = "Connected Systems:\r\n\r\n";

namespace {
SessionRecord* AllocateRecords(int32_t count) {
  if (count <= 0) return nullptr;
  size_t records = static_cast<size_t>(count);
  if (records > static_cast<size_t>(-1) / sizeof(SessionRecord)) throw std::bad_alloc();
  // From the program's allocation function (not malloc), which out-of-memory
  // tests replace; it throws std::bad_alloc itself.
  return static_cast<SessionRecord*>(::operator new(records * sizeof(SessionRecord)));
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
    const int32_t count = ConnectedSystemsTable.count;
    SessionRecord* grown = AllocateRecords(count + 1);
    if (count > 0) std::memcpy(grown, ConnectedSystemsTable.records, sizeof(SessionRecord) * static_cast<size_t>(count));
    std::memcpy(&grown[count], &record, sizeof record);
    ::operator delete(ConnectedSystemsTable.records);
    ConnectedSystemsTable.records = grown;
    ConnectedSystemsTable.count = count + 1;
    RefreshConnectedSystems();
  } catch (...) {
    // A change that fails is dropped; the session goes on regardless.
  }
}

void RemoveConnectedSystem(int32_t id) {
  try {
    const int32_t count = ConnectedSystemsTable.count;
    int32_t found = 0;
    while (found < count && ConnectedSystemsTable.records[found].sessionId != id) ++found;
    if (found == count) return;
    SessionRecord* shrunk = AllocateRecords(count - 1);
    const SessionRecord* old = ConnectedSystemsTable.records;
    if (found > 0) std::memcpy(shrunk, old, sizeof(SessionRecord) * static_cast<size_t>(found));
    const int32_t after = count - 1 - found;
    if (after > 0) std::memcpy(shrunk + found, old + found + 1, sizeof(SessionRecord) * static_cast<size_t>(after));
    ::operator delete(ConnectedSystemsTable.records);
    ConnectedSystemsTable.records = shrunk;
    ConnectedSystemsTable.count = count - 1;
    RefreshConnectedSystems();
  } catch (...) {
  }
}

clsString* ConnectedSystemsText() {
  clsString* text = new clsString();
  try {
    for (int32_t i = 0; i < ConnectedSystemsTable.count; ++i) {
      const SessionRecord& record = ConnectedSystemsTable.records[i];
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

void RefreshConnectedSystems() {
  clsString* entries = ConnectedSystemsText();
  try {
    ShowConnectedSystems(*entries);
  } catch (...) {
    delete entries;
    throw;
  }
  delete entries;
}
