// Records and a clean table for the connected-systems tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "table/connected_systems.h"

inline SessionRecord MakeRecord(const std::string& name, const char* address, int32_t id) {
  SessionRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.name, name.data(), name.size() < sizeof record.name ? name.size() : sizeof record.name);
  std::strncpy(record.addressText, address, sizeof record.addressText - 1);
  record.admitted = 1;
  record.sessionId = id;
  record.socket = static_cast<SOCKET>(1000 + id);
  record.peerAddress.sin_family = AF_INET;
  record.peerAddress.sin_port = htons(static_cast<unsigned short>(40000 + id));
  return record;
}

// The table lives for the process; each test starts from an empty one.
inline void EmptyTable() {
  ::operator delete(ConnectedSystemsTable.records);
  ConnectedSystemsTable.records = nullptr;
  ConnectedSystemsTable.count = 0;
  ConnectedSystemsTable.capacity = 0;
}

inline std::string TableText() {
  clsString* text = ConnectedSystemsText();
  std::string copy(text->Text(), static_cast<size_t>(text->Length()));
  delete text;
  return copy;
}
