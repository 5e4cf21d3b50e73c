#include "daemon/common/refusal_limit.h"

#include <map>
#include <mutex>

namespace {
struct AddressRefusals {
  long long lastLine;
  unsigned long keptBack;
};

std::mutex RefusalsMutex;
std::map<std::string, AddressRefusals> Refusals;
// Bounds the memory a flood from many addresses can take; the search for
// quiet addresses runs at most once a second, not once per refusal.
const size_t MostAddresses = 4096;
long long LastSearch = 0;
bool Searched = false;

void ForgetQuietAddresses(long long nowSeconds) {
  for (auto entry = Refusals.begin(); entry != Refusals.end();) {
    if (nowSeconds - entry->second.lastLine >= RefusalLineIntervalSeconds) {
      entry = Refusals.erase(entry);
    } else {
      ++entry;
    }
  }
}
}  // namespace

unsigned long NoteRefusal(const std::string& address, long long nowSeconds) {
  std::lock_guard<std::mutex> hold(RefusalsMutex);
  auto found = Refusals.find(address);
  if (found == Refusals.end()) {
    if (Refusals.size() >= MostAddresses && (!Searched || nowSeconds != LastSearch)) {
      ForgetQuietAddresses(nowSeconds);
      Searched = true;
      LastSearch = nowSeconds;
    }
    if (Refusals.size() >= MostAddresses) return 0;  // all recent: this one goes uncounted
    Refusals[address] = AddressRefusals{nowSeconds, 0};
    return 1;
  }
  AddressRefusals& refusals = found->second;
  if (nowSeconds - refusals.lastLine < RefusalLineIntervalSeconds) {
    ++refusals.keptBack;
    return 0;
  }
  const unsigned long count = refusals.keptBack + 1;
  refusals = AddressRefusals{nowSeconds, 0};
  return count;
}

void ForgetRefusals() {
  std::lock_guard<std::mutex> hold(RefusalsMutex);
  Refusals.clear();
  Searched = false;
}
