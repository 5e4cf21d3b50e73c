/*
 * Keeps the licensed seat count in an atomic that any thread can read, together with a SeatsWatch
 * (reset by SetSeats) that reports a change only when the connected count crosses the seats.
 */
#include "daemon/common/seats.h"

#include <atomic>

namespace {
std::atomic<long> SeatsInForce(0);
SeatsWatch Watch;  // under MessageGate
}  // namespace

void SetSeats(long seats) {
  SeatsInForce.store(seats);
  Watch = SeatsWatch();
  Watch.seats = seats;
}

long Seats() { return SeatsInForce.load(); }

SeatsChange SeatsWatch::Note(int32_t connected) {
  if (seats <= 0) return SeatsChange::None;
  const bool full = connected >= seats;
  // For example, with 50 seats, the counts 50, 51, 50 give AllTaken once, and a later 49 gives
  // OneFree.
  if (full == allTaken) return SeatsChange::None;
  allTaken = full;
  return full ? SeatsChange::AllTaken : SeatsChange::OneFree;
}

SeatsChange NoteSeatsInUse(int32_t connected) { return Watch.Note(connected); }

std::string AllSeatsTakenText(long seats, int32_t connected) {
  // As the Windows event reads: its text cannot tell one from many.
  return "All " + std::to_string(seats) + " seats are taken: " + std::to_string(connected) + " workstations connected";
}

std::string SeatFreeText(long seats, int32_t connected) {
  return "A seat is free again: " + std::to_string(connected) + " of " + std::to_string(seats) + " seats taken";
}
