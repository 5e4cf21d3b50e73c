// Hourly summaries of the closed day files, so that a year's report need not
// read every line: "YYYY-MM-DD.sum" beside its day file, with the figures of
// each UTC hour and the hours each workstation was connected in. A summary
// names the size of the file it sums up; a different size makes it void.
#pragma once

#include <string>
#include <vector>

struct HourFigures {
  int peak;
  long long peakAt;
  int joins;
  int refused;
  long long seconds;     // workstation-seconds
  long long unrecorded;  // seconds of a gap in the recording
  bool partial;          // past the day's limit: counted, not every session kept
};

struct DaySummary {
  long long dayStart;  // UTC midnight
  HourFigures hours[24];
  std::vector<std::string> names;
  std::vector<unsigned long> hourMasks;  // per name: bit h, connected in hour h
};

// Sums up at most atMost day files, of those but the last (which may still
// grow) that have no sound summary yet; true when some are left, *failed
// when one could not be written. Run by the server, which may write there.
bool SummarizeHistory(const std::string& folder, int atMost = 1 << 30, bool* failed = nullptr);
// The day's summary when there is a sound one for the file as it is now:
// figures that do not add up void it, and the day is read from its lines.
bool ReadDaySummary(const std::string& folder, long long dayStart, DaySummary* summary);

// The summary in text, for a day file of fileSize bytes: false when the text
// is not whole, sums up a file of another size, or its figures do not add up.
bool ParseDaySummary(const std::string& text, long long dayStart, long long fileSize, DaySummary* summary);
// The text that ParseDaySummary reads.
std::string DaySummaryText(const DaySummary& summary, long long fileSize);

// Writes a summary's text whole or not at all; replaceable by a test.
extern bool (*WriteSummaryFile)(const std::string& path, const std::string& text);
