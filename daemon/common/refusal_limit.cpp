/*
 * Limits refused-join lines per address. NoteRefusal, under RefusalsMutex, either lets a line
 * through now or keeps the refusal back in the address's entry. A reporter thread sleeps until the
 * earliest kept-back count falls due, takes it, and hands it to the RefusalReport callback outside
 * the lock. When the map reaches MostAddresses, quiet addresses are dropped and their counts
 * parked in Forgotten, which the reporter takes at once. StopRefusalReports joins the reporter,
 * then reports every count left.
 */
#include "daemon/common/refusal_limit.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace {
// lastLine is the clock second of the address's last line, or of its first refusal; keptBack
// counts the refusals since then that got no line.
struct AddressRefusals {
  long long lastLine;
  unsigned long keptBack;
};

std::mutex RefusalsMutex;
std::condition_variable ReporterWake;  // a count held back, or the stop
std::map<std::string, AddressRefusals> Refusals;
std::vector<HeldBackRefusals> Forgotten;  // counts of addresses that made room
// Bounds the memory a flood from many addresses can take; the search for
// quiet addresses runs at most once a second, not once per refusal.
const size_t MostAddresses = 4096;
long long LastSearch = 0;
// Until the first search, LastSearch's starting 0 cannot suppress a search made in clock second 0.
bool Searched = false;

RefusalReport Report = nullptr;
bool ReporterStopping = false;
std::thread Reporter;

// Drops each address whose interval has ended and keeps its nonzero count in Forgotten so it is
// still reported; erase returns the next entry, so only the else branch advances.
void ForgetQuietAddresses(long long nowSeconds) {
  for (auto entry = Refusals.begin(); entry != Refusals.end();) {
    if (nowSeconds - entry->second.lastLine >= RefusalLineIntervalSeconds) {
      try {
        if (entry->second.keptBack > 0) Forgotten.push_back({entry->first, entry->second.keptBack});
      } catch (const std::bad_alloc&) {  // no memory to keep the count: lost with the address
      }
      entry = Refusals.erase(entry);
    } else {
      ++entry;
    }
  }
}

// Caller holds RefusalsMutex.
std::vector<HeldBackRefusals> TakeLocked(long long nowSeconds, bool all) {
  std::vector<HeldBackRefusals> due;
  due.reserve(Forgotten.size() + Refusals.size());  // throws before anything is taken
  for (HeldBackRefusals& held : Forgotten) due.push_back(std::move(held));
  Forgotten.clear();
  for (auto& entry : Refusals) {
    AddressRefusals& refusals = entry.second;
    if (refusals.keptBack == 0) continue;
    if (!all && nowSeconds - refusals.lastLine < RefusalLineIntervalSeconds) continue;
    due.push_back({entry.first, refusals.keptBack});
    // The reported count stands as a line at nowSeconds, so the next refusal within the interval
    // is kept back again.
    refusals = AddressRefusals{nowSeconds, 0};
  }
  return due;
}

// When the next count falls due; -1 when none is held back. Caller holds RefusalsMutex.
long long NextDueLocked(long long nowSeconds) {
  // Parked counts of forgotten addresses are due at once.
  if (!Forgotten.empty()) return nowSeconds;
  long long next = -1;
  for (const auto& entry : Refusals) {
    if (entry.second.keptBack == 0) continue;
    const long long due = entry.second.lastLine + RefusalLineIntervalSeconds;
    if (next < 0 || due < next) next = due;
  }
  return next;
}

void ReportAll(const std::vector<HeldBackRefusals>& due, RefusalReport report) {
  for (const HeldBackRefusals& held : due) {
    try {
      report(held.address, held.count);
    } catch (...) {  // a line that finds no memory is lost, not the server
    }
  }
}

void ReporterThread() {
  std::unique_lock<std::mutex> hold(RefusalsMutex);
  while (!ReporterStopping) {
    const long long now = RefusalClockSeconds();
    const long long due = NextDueLocked(now);
    if (due >= 0 && due <= now) {
      std::vector<HeldBackRefusals> lines;
      try {
        lines = TakeLocked(now, false);
      } catch (const std::bad_alloc&) {
        ReporterWake.wait_for(hold, std::chrono::seconds(1));  // still held back; tried again
        continue;
      }
      const RefusalReport report = Report;
      // The callback runs without the lock, so a slow output never holds up NoteRefusal; Report is
      // read under the lock before it is released.
      hold.unlock();
      ReportAll(lines, report);
      hold.lock();
    } else if (due < 0) {
      ReporterWake.wait(hold);
    } else {
      // For example, with lastLine 100 and now 130, it waits 30 s; a notify (a first kept-back
      // count or the stop) wakes it early and the loop works out the due time again.
      ReporterWake.wait_for(hold, std::chrono::seconds(due - now));
    }
  }
}
}  // namespace

long long RefusalClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

unsigned long NoteRefusal(const std::string& address, long long nowSeconds) {
  std::lock_guard<std::mutex> hold(RefusalsMutex);
  auto found = Refusals.find(address);
  if (found == Refusals.end()) {
    // A full map is searched at most once per clock second; a second unknown address in that same
    // second finds the map still full and goes uncounted.
    if (Refusals.size() >= MostAddresses && (!Searched || nowSeconds != LastSearch)) {
      const size_t forgotten = Forgotten.size();
      ForgetQuietAddresses(nowSeconds);
      Searched = true;
      LastSearch = nowSeconds;
      if (Forgotten.size() > forgotten) ReporterWake.notify_one();
    }
    if (Refusals.size() >= MostAddresses) return 0;  // all recent: this one goes uncounted
    Refusals[address] = AddressRefusals{nowSeconds, 0};
    return 1;
  }
  AddressRefusals& refusals = found->second;
  if (nowSeconds - refusals.lastLine < RefusalLineIntervalSeconds) {
    if (++refusals.keptBack == 1) ReporterWake.notify_one();  // falls due at the interval's end
    return 0;
  }
  // The interval has ended, so this line carries the kept-back refusals plus this one: 3 kept back
  // gives a line of 4.
  const unsigned long count = refusals.keptBack + 1;
  refusals = AddressRefusals{nowSeconds, 0};
  return count;
}

std::vector<HeldBackRefusals> TakeDueRefusals(long long nowSeconds) {
  std::lock_guard<std::mutex> hold(RefusalsMutex);
  return TakeLocked(nowSeconds, false);
}

std::vector<HeldBackRefusals> TakeAllRefusals() {
  std::lock_guard<std::mutex> hold(RefusalsMutex);
  return TakeLocked(RefusalClockSeconds(), true);
}

bool StartRefusalReports(RefusalReport report) {
  // A reporter already running keeps the callback it started with.
  if (Reporter.joinable()) return true;
  {
    std::lock_guard<std::mutex> hold(RefusalsMutex);
    Report = report;
    ReporterStopping = false;
  }
  try {
    Reporter = std::thread(ReporterThread);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void StopRefusalReports() {
  RefusalReport report = nullptr;
  {
    std::lock_guard<std::mutex> hold(RefusalsMutex);
    // Set under the mutex, which the reporter holds whenever it checks this flag, so the notify
    // that follows cannot be missed.
    ReporterStopping = true;
    report = Report;
  }
  ReporterWake.notify_one();
  if (Reporter.joinable()) Reporter.join();
  // With no callback ever given, the held-back counts stay where they are.
  if (!report) return;
  try {
    // Once the reporter has been joined, every count left is reported, whether its interval has
    // ended or not.
    ReportAll(TakeAllRefusals(), report);
  } catch (const std::bad_alloc&) {
  }
}

void ForgetRefusals() {
  std::lock_guard<std::mutex> hold(RefusalsMutex);
  Refusals.clear();
  Forgotten.clear();
  Searched = false;
}
