// Any hourly summary: one that is taken adds up (each hour's figures fit the
// hour, every workstation was there in some hour of the day, connected time
// had a workstation), and reads back the same once written again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "daemon/history/history_summary.h"

namespace {
const long long DayStart = 1767225600;  // 2026-01-01T00:00:00Z
const long long FileSize = 1234;        // the seeds' "Z" line

void Fail(const char* why) {
  std::fprintf(stderr, "accepted summary: %s\n", why);
  std::abort();
}

bool Same(const DaySummary& a, const DaySummary& b) {
  if (a.dayStart != b.dayStart || a.names != b.names || a.hourMasks != b.hourMasks) return false;
  for (int h = 0; h < 24; ++h) {
    const HourFigures &x = a.hours[h], &y = b.hours[h];
    if (x.peak != y.peak || x.peakAt != y.peakAt || x.joins != y.joins || x.refused != y.refused ||
        x.seconds != y.seconds || x.unrecorded != y.unrecorded || x.partial != y.partial)
      return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  DaySummary summary;
  if (!ParseDaySummary(text, DayStart, FileSize, &summary)) return 0;
  unsigned long connected = 0;
  if (summary.names.size() != summary.hourMasks.size()) Fail("a name without its hours");
  for (unsigned long mask : summary.hourMasks) {
    if (mask == 0 || mask >= 1ul << 24) Fail("a workstation in no hour, or past the day");
    connected |= mask;
  }
  for (int h = 0; h < 24; ++h) {
    const HourFigures& f = summary.hours[h];
    const long long start = DayStart + h * 3600LL;
    if (f.peak < 0 || f.joins < 0 || f.refused < 0 || f.seconds < 0 || f.unrecorded < 0) Fail("a count below zero");
    if (f.peakAt < start || f.peakAt >= start + 3600) Fail("a peak outside its hour");
    if (f.seconds > 3600LL * f.peak) Fail("more connected time than the peak held all hour");
    if (f.unrecorded > 3600) Fail("more unrecorded time than an hour");
    if (f.seconds > 0 && !f.partial && !(connected & (1ul << h))) Fail("connected time with no workstation");
  }
  DaySummary again;
  if (!ParseDaySummary(DaySummaryText(summary, FileSize), DayStart, FileSize, &again) || !Same(summary, again))
    Fail("does not read back as written");
  return 0;
}
