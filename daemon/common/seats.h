// The seats the site is licensed for (the "seats" setting): shown beside the
// count connected and said in the log once when the last one is taken and
// once when one is free again. Admission never looks at them: the protocol
// has no answer for "full", and a workstation turned away loses its work.
#pragma once

#include <cstdint>
#include <string>

const long MaxSeats = 1000000;

// The seats in force, 0 while not known; set once at the start.
void SetSeats(long seats);
long Seats();

enum class SeatsChange { None, AllTaken, OneFree };

// Whether the seats are all taken, from one count connected to the next: it
// changes only when the count crosses the seats, not on every join in between.
struct SeatsWatch {
  long seats = 0;  // 0: not known, never a change
  bool allTaken = false;
  SeatsChange Note(int32_t connected);
};

// Under MessageGate, after each join and leave, with the count connected then.
SeatsChange NoteSeatsInUse(int32_t connected);

// "All 50 seats are taken: 50 workstations connected"
std::string AllSeatsTakenText(long seats, int32_t connected);
// "A seat is free again: 49 of 50 seats taken"
std::string SeatFreeText(long seats, int32_t connected);
