// Local calendar arithmetic on seconds since 1970, through the C library's
// time zone rules, so that a day across a daylight-saving change has 23 or
// 25 hours.
#pragma once

#include <string>

// The local midnight that starts the day; false for a date that is no date.
bool LocalMidnight(int year, int month, int day, long long* time);
// "YYYY-MM-DD" to its local midnight.
bool ParseLocalDate(const std::string& text, long long* time);
// The local midnight of the day that holds time, and of the day days later.
long long StartOfLocalDay(long long time, int days = 0);
// The start of the local hour that holds time (zones a half hour off included).
long long StartOfLocalHour(long long time);
// The local midnight that begins the next Monday, and the next month's first day.
long long NextLocalMonday(long long time);
long long NextLocalMonth(long long time);
// ISO 8601 with the offset in force then, e.g. "2026-03-29T03:00:00+02:00".
std::string LocalIsoTimeText(long long time);
