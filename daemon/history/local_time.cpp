/*
 * Converts between seconds since 1970 and local civil time through the C library's localtime and
 * mktime. It gives local midnights from dates, the local day, hour, week and month starts used as
 * report bounds, and ISO 8601 text with the local offset. Day and month steps go through noon,
 * then back to midnight, so a clock change near midnight cannot move the date.
 */
#include "daemon/history/local_time.h"

#include <cstdio>
#include <ctime>

namespace {
std::tm LocalFields(long long time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm fields = std::tm();
#ifdef _WIN32
  // Windows takes the arguments of the reentrant call in the other order.
  localtime_s(&fields, &t);
#else
  localtime_r(&t, &fields);
#endif
  return fields;
}

long long MidnightOf(std::tm fields) {
  fields.tm_hour = 0;
  fields.tm_min = 0;
  fields.tm_sec = 0;
  // -1 lets mktime decide whether summer time is in force at that midnight.
  fields.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&fields));
}

// Seconds from 1970 to a civil date and time read as UTC.
long long AsUtc(const std::tm& fields) {
  long long year = fields.tm_year + 1900;
  const long long month = fields.tm_mon + 1;
  // Counting years from March puts the leap day last. E.g. 1970-01-01 becomes year 1969, day of
  // year 306, and days = 0.
  year -= month <= 2 ? 1 : 0;
  // Floors the division for years before 0.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + fields.tm_mday - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}
}  // namespace

bool LocalMidnight(int year, int month, int day, long long* time) {
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  std::tm fields = std::tm();
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  const long long midnight = MidnightOf(fields);
  const std::tm check = LocalFields(midnight);
  // mktime moves 31 April on to 1 May, so the day read back differs.
  if (check.tm_mday != day || check.tm_mon != month - 1) return false;  // e.g. 31 April
  *time = midnight;
  return true;
}

bool ParseLocalDate(const std::string& text, long long* time) {
  // Exactly YYYY-MM-DD in ASCII digits: no sign, space or trailing byte
  // that a number parser would let through.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int fields[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  return LocalMidnight(fields[0], fields[1], fields[2], time);
}

long long StartOfLocalDay(long long time, int days) {
  std::tm fields = LocalFields(time);
  // days 0 gives this day's midnight, days 1 the next.
  fields.tm_mday += days;
  // Noon first: the date is then sure whatever the hour of the change.
  fields.tm_hour = 12;
  fields.tm_isdst = -1;
  const std::time_t noon = std::mktime(&fields);
  return MidnightOf(LocalFields(static_cast<long long>(noon)));
}

long long StartOfLocalHour(long long time) {
  const std::tm fields = LocalFields(time);
  return time - fields.tm_min * 60LL - fields.tm_sec;
}

long long NextLocalMonday(long long time) {
  const std::tm fields = LocalFields(time);
  // E.g. Sunday (0) gives 1, Saturday (6) gives 2, and Monday gives 0, which becomes a full week.
  const int daysToMonday = (8 - fields.tm_wday) % 7;
  return StartOfLocalDay(time, daysToMonday == 0 ? 7 : daysToMonday);
}

long long NextLocalMonth(long long time) {
  std::tm fields = LocalFields(time);
  fields.tm_mday = 1;
  // mktime carries month 12 over into January of the next year.
  fields.tm_mon += 1;
  fields.tm_hour = 12;
  fields.tm_isdst = -1;
  const std::time_t noon = std::mktime(&fields);
  return MidnightOf(LocalFields(static_cast<long long>(noon)));
}

std::string LocalIsoTimeText(long long time) {
  const std::tm fields = LocalFields(time);
  // The local fields read as UTC, minus the true time, give the offset. E.g. 14:00 local at 12:00
  // UTC gives +7200, written "+02:00".
  const long long offset = AsUtc(fields) - time;
  const long long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}
