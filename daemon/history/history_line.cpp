#include "daemon/history/history_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
uint32_t Checksum(const char* text, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 16777619u;
  }
  return hash;
}

bool HasFields(HistoryKind kind, int fields) {
  switch (kind) {
    case HistoryKind::Start:
    case HistoryKind::Stop:
    case HistoryKind::Alive: return fields == 2;
    case HistoryKind::Joined: return fields == 5;
    case HistoryKind::Left: return fields == 4;
    case HistoryKind::Carried: return fields == 6;
    case HistoryKind::Refused: return fields == 4;
    case HistoryKind::NotServed: return fields == 3;
    case HistoryKind::Gap: return fields == 3;
  }
  return false;
}

bool ParseNumber(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 19) return false;
  long long result = 0;
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = negative ? -result : result;
  return true;
}
}  // namespace

std::string EncodeHistoryLine(const HistoryLine& line) {
  std::string text(1, static_cast<char>(line.kind));
  text += '\t';
  text += std::to_string(line.time);
  switch (line.kind) {
    case HistoryKind::Joined:
    case HistoryKind::Carried:
      text += '\t' + std::to_string(line.sessionId) + '\t' + line.address + '\t' + line.name;
      if (line.kind == HistoryKind::Carried) text += '\t' + std::to_string(line.since);
      break;
    case HistoryKind::Left: text += '\t' + std::to_string(line.sessionId) + '\t' + line.how; break;
    case HistoryKind::Refused: text += '\t' + line.address + '\t' + line.how; break;
    case HistoryKind::NotServed: text += '\t' + line.how; break;
    case HistoryKind::Gap: text += '\t' + std::to_string(line.since); break;
    default: break;
  }
  char sum[16];
  std::snprintf(sum, sizeof sum, "\t%08x\n", static_cast<unsigned>(Checksum(text.data(), text.size())));
  return text + sum;
}

bool DecodeHistoryLine(const char* text, size_t length, HistoryLine* line) {
  if (length < 12 || text[length - 9] != '\t') return false;
  char* end = nullptr;
  char sum[9];
  std::memcpy(sum, text + length - 8, 8);
  sum[8] = '\0';
  const unsigned long stored = std::strtoul(sum, &end, 16);
  if (end != sum + 8 || stored != Checksum(text, length - 9)) return false;

  std::string fields[6];
  int count = 0;
  size_t start = 0;
  const size_t bodyLength = length - 9;
  for (size_t i = 0; i <= bodyLength; ++i) {
    if (i == bodyLength || text[i] == '\t') {
      if (count == 6) return false;
      fields[count++].assign(text + start, i - start);
      start = i + 1;
    }
  }
  if (fields[0].size() != 1) return false;
  HistoryLine parsed = HistoryLine();
  parsed.kind = static_cast<HistoryKind>(fields[0][0]);
  if (!HasFields(parsed.kind, count) || !ParseNumber(fields[1], &parsed.time)) return false;
  long long number = 0;
  switch (parsed.kind) {
    case HistoryKind::Joined:
    case HistoryKind::Carried:
      if (!ParseNumber(fields[2], &number)) return false;
      parsed.sessionId = static_cast<int32_t>(number);
      parsed.address = fields[3];
      parsed.name = fields[4];
      if (parsed.kind == HistoryKind::Carried && !ParseNumber(fields[5], &parsed.since)) return false;
      break;
    case HistoryKind::Left:
      if (!ParseNumber(fields[2], &number)) return false;
      parsed.sessionId = static_cast<int32_t>(number);
      parsed.how = fields[3];
      break;
    case HistoryKind::Refused:
      parsed.address = fields[2];
      parsed.how = fields[3];
      break;
    case HistoryKind::NotServed: parsed.how = fields[2]; break;
    case HistoryKind::Gap:
      if (!ParseNumber(fields[2], &parsed.since)) return false;
      break;
    default: break;
  }
  *line = parsed;
  return true;
}
