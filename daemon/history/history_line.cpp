/*
 * Turns HistoryLine values into tab-separated text and back: the kind letter, the time, the kind's
 * fields, then a tab, eight lowercase hex digits of a hash of everything before that tab, and a
 * line end. DecodeHistoryLine checks the hash first. It then splits the body into at most six
 * fields, matches their count to the kind and accepts numbers only in the encoder's spelling. A
 * torn or altered line is refused whole.
 */
#include "daemon/history/history_line.h"

#include <cstdio>

namespace {
uint32_t Checksum(const char* text, size_t length) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 16777619u;
  }
  return hash;
}

// Counts include the kind letter and the time: Left has kind, time, session and how, so 4. An
// unknown letter falls through to false.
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
    case HistoryKind::Counted: return fields == 6;
  }
  return false;
}

// A number as the writer writes it: no leading zero, no "-0", and at most 18
// digits, so that it cannot wrap. Any other spelling is not a line the
// writer wrote.
bool ParseNumber(const char* text, size_t length, long long* value) {
  // At most 18 digits stays below 2^63, so result cannot overflow. "-12" gives first 1, result 12
  // and value -12, while "007", "-0", "-" and "12a" are refused.
  const bool negative = length > 0 && text[0] == '-';
  const size_t first = negative ? 1 : 0;
  if (length == first || length - first > 18) return false;
  if (text[first] == '0' && (length - first > 1 || negative)) return false;
  long long result = 0;
  for (size_t i = first; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = negative ? -result : result;
  return true;
}

bool ParseSessionId(const char* text, size_t length, int32_t* id) {
  long long number = 0;
  if (!ParseNumber(text, length, &number) || number < INT32_MIN || number > INT32_MAX) return false;
  *id = static_cast<int32_t>(number);
  return true;
}

// Exactly eight lowercase hex digits, as %08x writes them; an uppercase digit fails.
bool ParseChecksum(const char* text, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  *value = result;
  return true;
}

struct Field {
  const char* text;
  size_t length;
};
}  // namespace

std::string EncodeHistoryLine(const HistoryLine& line) {
  // The kind's char value is its letter. Start, Stop and Alive carry only the kind and the time.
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
    case HistoryKind::Counted:
      text += '\t' + std::to_string(line.joins) + '\t' + std::to_string(line.refused) + '\t' +
              std::to_string(line.peak) + '\t' + std::to_string(line.peakAt);
      break;
    default: break;
  }
  char sum[16];
  // The hash covers the text before the checksum's own tab. A tab, eight digits and the line end
  // make 10 characters, well within the 16-byte buffer.
  std::snprintf(sum, sizeof sum, "\t%08x\n", static_cast<unsigned>(Checksum(text.data(), text.size())));
  return text + sum;
}

bool DecodeHistoryLine(const char* text, size_t length, HistoryLine* line) {
  uint32_t stored;
  // 12 is the shortest whole line: a one-letter kind, a tab, a one-digit time, a tab and eight hex
  // digits. The checksum's tab must sit nine characters from the end.
  if (length < 12 || text[length - 9] != '\t' || !ParseChecksum(text + length - 8, &stored)) return false;
  const size_t bodyLength = length - 9;
  if (stored != Checksum(text, bodyLength)) return false;

  Field fields[6];
  int count = 0;
  size_t start = 0;
  // Running i up to bodyLength closes the last field at the end of the body. A seventh field is
  // refused before it would be written past the array.
  for (size_t i = 0; i <= bodyLength; ++i) {
    if (i == bodyLength || text[i] == '\t') {
      if (count == 6) return false;
      fields[count].text = text + start;
      fields[count++].length = i - start;
      start = i + 1;
    }
  }
  if (fields[0].length != 1) return false;
  const HistoryKind kind = static_cast<HistoryKind>(fields[0].text[0]);
  long long time = 0;
  if (!HasFields(kind, count) || !ParseNumber(fields[1].text, fields[1].length, &time)) return false;
  // kind and time are written before the kind's own fields are parsed, so a line refused below
  // still leaves them changed in *line.
  line->kind = kind;
  line->time = time;
  switch (kind) {
    case HistoryKind::Joined:
    case HistoryKind::Carried:
      if (!ParseSessionId(fields[2].text, fields[2].length, &line->sessionId)) return false;
      if (kind == HistoryKind::Carried && !ParseNumber(fields[5].text, fields[5].length, &line->since)) return false;
      line->address.assign(fields[3].text, fields[3].length);
      line->name.assign(fields[4].text, fields[4].length);
      break;
    case HistoryKind::Left:
      if (!ParseSessionId(fields[2].text, fields[2].length, &line->sessionId)) return false;
      line->how.assign(fields[3].text, fields[3].length);
      break;
    case HistoryKind::Refused:
      line->address.assign(fields[2].text, fields[2].length);
      line->how.assign(fields[3].text, fields[3].length);
      break;
    case HistoryKind::NotServed: line->how.assign(fields[2].text, fields[2].length); break;
    case HistoryKind::Gap:
      if (!ParseNumber(fields[2].text, fields[2].length, &line->since)) return false;
      break;
    case HistoryKind::Counted: {
      long long joins, refused, peak;
      // The counts are range-checked before they are narrowed to int, so a negative or oversized
      // count refuses the whole line.
      if (!ParseNumber(fields[2].text, fields[2].length, &joins) ||
          !ParseNumber(fields[3].text, fields[3].length, &refused) ||
          !ParseNumber(fields[4].text, fields[4].length, &peak) ||
          !ParseNumber(fields[5].text, fields[5].length, &line->peakAt) || joins < 0 || refused < 0 || peak < 0 ||
          joins > INT32_MAX || refused > INT32_MAX || peak > INT32_MAX)
        return false;
      line->joins = static_cast<int>(joins);
      line->refused = static_cast<int>(refused);
      line->peak = static_cast<int>(peak);
      break;
    }
    default: break;
  }
  return true;
}
