// Any usage query as the page receives it (from, to and by, each decoded by
// the HTTP library, and the Host name): an accepted date prints back as the
// same date, in zones with and without daylight saving, and an accepted
// range is not empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

#include "daemon/history/local_time.h"
#include "daemon/web/web_routes.h"
#include "daemon/web/web_usage.h"

namespace {
const long long Now = 1781000000;  // June 2026

void Fail(const char* why, const std::string& text) {
  std::fprintf(stderr, "usage query: %s: \"%s\"\n", why, text.c_str());
  std::abort();
}

void CheckDate(const std::string& text) {
  long long midnight = 0;
  if (ParseLocalDate(text, &midnight) && LocalIsoTimeText(midnight).substr(0, 10) != text)
    Fail("accepted date prints back otherwise", text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // One that has a day without its midnight (the clock went from 23:59 to 01:00).
  static const char* const zones[] = {"UTC", "Europe/Berlin", "America/Sao_Paulo", "Asia/Kolkata"};
  setenv("TZ", zones[data[0] % 4], 1);
  tzset();
  // from NUL to NUL by NUL host: a value with a NUL is refused before it gets here.
  std::string values[4];
  size_t field = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && field < 3) ++field;
    else values[field] += static_cast<char>(data[i]);
  }
  CheckDate(values[0]);
  CheckDate(values[1]);
  UsageQuery query;
  std::string problem;
  if (MakeUsageQuery(values[0], values[1], values[2], Now, &query, &problem)) {
    if (query.to <= query.from) Fail("an empty range", values[0] + " " + values[1]);
    if (!values[0].empty() && query.fromDate != values[0]) Fail("from prints back otherwise", values[0]);
    if (!values[1].empty() && query.toDate != values[1]) Fail("to prints back otherwise", values[1]);
  } else if (problem.empty()) {
    Fail("refused without a reason", values[0]);
  }
  LoopbackHostName(values[3]);
  QueryWithinLimits(values[3].c_str());
  return 0;
}
