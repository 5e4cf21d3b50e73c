/*
 * Renders the HTML status page and the usage report's form page. The status page sorts pointers to
 * the snapshot's rows with Before, by the column that SortColumnNamed takes from the "sort" query
 * value. It then writes the state list, the workstation table with its sorting links, the usage
 * charts and a footer. The page reloads itself every 5 s. Columns links the query keys, the
 * SortColumn values and the header titles, so the table header and the parsing of "sort" always
 * agree. Both pages share one stylesheet and load nothing else.
 */
#include <algorithm>
#include <cstring>

#include "daemon/history/local_time.h"
#include "daemon/web/web_render.h"
#include "daemon/web/web_text.h"
#include "daemon/web/web_usage.h"

namespace {
struct Column {
  SortColumn column;
  const char* key;    // the "sort" query value
  const char* title;
};
const Column Columns[] = {{SortColumn::Name, "name", "Name"},
                          {SortColumn::Address, "address", "Address"},
                          {SortColumn::SessionId, "session", "Session"},
                          {SortColumn::JoinedAt, "joined", "Joined at"},
                          {SortColumn::LastMessageAt, "last", "Last message at"}};

// Inline style, so the page needs no other request. The hover rules on g.period and its first rect
// act on the chart's columns.
const char Style[] =
    "body{font-family:system-ui,sans-serif;margin:1.5em;color:#1b1f24;background:#fff}"
    "h1{font-size:1.4em;margin:0 0 .6em}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:.25em 1.2em;margin:0 0 1.2em}"
    "dt{color:#57606a}dd{margin:0}"
    "table{border-collapse:collapse;min-width:40em}"
    "th,td{text-align:left;padding:.35em .8em;border-bottom:1px solid #d0d7de}"
    "th a{color:inherit}td.n{white-space:pre-wrap}.num{text-align:right}"
    ".standby{color:#9a6700;font-weight:bold}footer{margin-top:1.2em;color:#57606a;font-size:.9em}"
    "h2{font-size:1.15em;margin:1.6em 0 .4em}figure{margin:0 0 1em}figcaption{color:#57606a;margin:.2em 0}"
    "svg.chart{max-width:100%;height:auto;font-family:system-ui,sans-serif}g.period:hover rect.bar{fill:#0550ae}"
    "g.period:hover>rect:first-of-type{fill:#f6f8fa}"
    "form{display:flex;flex-wrap:wrap;gap:.6em;align-items:end;margin:0 0 1em}label{display:grid;gap:.2em}";

// The value (UTF-8 of an IPv4 address) as four numbers, for an order by number.
unsigned long AddressNumber(const std::string& address) {
  unsigned long value = 0, part = 0;
  for (char c : address) {
    if (c == '.') value = (value << 8) | part, part = 0;
    else if (c >= '0' && c <= '9') part = part * 10 + static_cast<unsigned long>(c - '0');
  }
  return (value << 8) | part;
}

// Whether a comes before b in the column. Equal values, and the SessionId column itself, fall
// through to the session id.
bool Before(const WebRow& a, const WebRow& b, SortColumn column) {
  switch (column) {
    case SortColumn::Name: {
      const std::string left = NameUtf8(a.name), right = NameUtf8(b.name);
      if (left != right) return left < right;
      break;
    }
    case SortColumn::Address:
      // Equal texts are left to the session id without being turned into numbers.
      if (a.address != b.address) return AddressNumber(a.address) < AddressNumber(b.address);
      break;
    case SortColumn::JoinedAt:
      if (a.joinedAt != b.joinedAt) return a.joinedAt < b.joinedAt;
      break;
    case SortColumn::LastMessageAt:
      if (a.lastMessageAt != b.lastMessageAt) return a.lastMessageAt < b.lastMessageAt;
      break;
    case SortColumn::SessionId:
      break;
  }
  return a.sessionId < b.sessionId;
}

// Zero, no time, shows a dash instead of a date.
std::string Time(std::time_t when) { return when ? LocalTimeText(when) : std::string("\xE2\x80\x93"); }

void Item(std::string& out, const char* term, const std::string& htmlValue) {
  out += std::string("<dt>") + term + "</dt><dd>" + htmlValue + "</dd>";
}

std::string Date(long long time) { return LocalIsoTimeText(time).substr(0, 10); }

// The highest of the periods, for the caption: "; highest 37 on 2026-12-01".
std::string Highest(const std::vector<PeriodFigures>& periods, bool hourly) {
  const PeriodFigures* highest = nullptr;
  for (const PeriodFigures& period : periods) {
    // The strict ">" keeps the earliest of equal peaks.
    if (period.peak > 0 && (!highest || period.peak > highest->peak)) highest = &period;
  }
  // The caption says when no period had anyone connected.
  if (!highest) return " (none connected)";
  const std::string at = LocalIsoTimeText(highest->peakAt);
  // By hour the caption gives the date and the clock of the peak. By day it gives the date only.
  return " (highest " + std::to_string(highest->peak) + (hourly ? " at " + at.substr(0, 10) + " " + at.substr(11, 5)
                                                                : " on " + at.substr(0, 10)) + ")";
}

void Chart(std::string& out, const std::vector<PeriodFigures>& periods, bool hourly, const char* id,
           const std::string& caption) {
  // The caption mentions the dashed line only when some period has seats, which is when the chart
  // draws one.
  bool seats = false;
  for (const PeriodFigures& period : periods) seats = seats || period.seats > 0;
  // The full caption serves as both the SVG's title and the figure's visible caption.
  const std::string full = caption + Highest(periods, hourly) + (seats ? "; the dashed line: the seats" : "");
  out += "<figure>" + RenderPeakChart(periods, hourly, id, full) + "<figcaption>" + HtmlEscaped(full) +
         "</figcaption></figure>\n";
}

void UsageSection(std::string& out, const UsageCharts* charts, long long now) {
  out += "<h2>Usage</h2>\n";
  // Null charts means no usage history is kept.
  if (!charts) {
    out += "<p>No usage history is kept: the server's log says why.</p>\n";
    return;
  }
  Chart(out, charts->days, false, "days", "Most workstations connected at once each day, last " +
                                              std::to_string(ChartDays) + " days");
  Chart(out, charts->hours, true, "hours", "Most workstations connected at once each hour, last " +
                                               std::to_string(ChartHours) + " hours");
  const long long today = StartOfLocalDay(now);
  // Yesterday starts the hourly link. The day 364 days before today starts the monthly one, so
  // that range covers 365 days including today.
  const std::string yesterday = Date(StartOfLocalDay(today, -1)), year = Date(StartOfLocalDay(today, -364));
  // The "&" in the links is written as "&amp;", as HTML attributes need.
  out += "<p>The report as CSV: <a href=\"usage.csv\">the last 30 days by day</a>, "
         "<a href=\"usage.csv?by=hour&amp;from=" + yesterday + "\">yesterday and today by hour</a>, "
         "<a href=\"usage.csv?by=month&amp;from=" + year + "\">the last 12 months by month</a>, "
         "<a href=\"workstations.csv\">each workstation, the last 30 days</a>; "
         "<a href=\"report\">other dates</a>. As JSON: <a href=\"api/v1/usage\">usage</a>.</p>\n";
}
}  // namespace

SortColumn SortColumnNamed(const char* value) {
  // A null or unknown value sorts by name.
  if (value) {
    for (const Column& c : Columns) {
      if (std::strcmp(value, c.key) == 0) return c.column;
    }
  }
  return SortColumn::Name;
}

std::string RenderStatusPage(const WebSnapshot& shot, SortColumn column, bool descending, const UsageCharts* charts) {
  // The rows are sorted by pointer. The snapshot must outlive the sort, and its own order stays as
  // it is.
  std::vector<const WebRow*> rows;
  rows.reserve(shot.rows.size());
  for (const WebRow& row : shot.rows) rows.push_back(&row);
  // Descending swaps the arguments of the whole comparison, so the session-id tiebreak is reversed
  // too.
  std::stable_sort(rows.begin(), rows.end(), [column, descending](const WebRow* a, const WebRow* b) {
    return descending ? Before(*b, *a, column) : Before(*a, *b, column);
  });

  const std::string host = HtmlEscaped(shot.host);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"5\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>Torvane License Manager on " + host + "</title><style>" + Style + "</style></head><body>\n";
  out += "<h1>Torvane License Manager on " + host + "</h1>\n<dl>";
  const SessionCounts& counts = shot.counts;
  // The same empty-standingByFor test as in the JSON decides between serving and standing by.
  if (shot.standingByFor.empty()) {
    Item(out, "State", "Serving since " + Time(shot.stateSince));
  } else {
    Item(out, "State", "<span class=\"standby\">Standing by for " + HtmlEscaped(shot.standingByFor) + "</span> since " +
                           Time(shot.stateSince));
  }
  Item(out, "Version", HtmlEscaped(shot.version));
  // The span ids let a client read the figures from the HTML.
  Item(out, "Connected",
       shot.seats ? "<span id=\"connected\">" + std::to_string(shot.connected) + "</span> of <span id=\"seats\">" +
                        std::to_string(shot.seats) + "</span> seats"
                  : "<span id=\"connected\">" + std::to_string(shot.connected) + "</span>");
  Item(out, "Highest today",
       std::to_string(counts.peakToday) + (counts.peakTodayAt ? " at " + Time(counts.peakTodayAt) : std::string()));
  Item(out, "Refused joins", std::to_string(counts.refusedJoins) + " since the start");
  Item(out, "Connections not served", std::to_string(counts.notServed) + " since the start");
  Item(out, "Started", Time(counts.startedAt));
  // Shown only after at least one takeover. The count is added from the second one on.
  if (shot.takeovers.count)
    Item(out, "Took over", "from <span id=\"takeover-from\">" + HtmlEscaped(shot.takeovers.lastFrom) + "</span> at " +
                               Time(shot.takeovers.lastAt) +
                               (shot.takeovers.count > 1 ? " (" + std::to_string(shot.takeovers.count) + " times since "
                                                                                                          "the start)"
                                                         : std::string()));
  // The standbys are listed only while this server serves.
  if (shot.standingByFor.empty()) {
    std::string standbys;
    for (const StandbySeen& seen : shot.standbys)
      standbys += std::string(standbys.empty() ? "" : ", ") + "<span class=\"standby-server\">" +
                  HtmlEscaped(seen.address) + "</span> (last probe " + Time(seen.lastProbeAt) + ")";
    Item(out, "Standby servers", standbys.empty() ? std::string("none seen in the last 2 minutes") : standbys);
  }
  out += "</dl>\n<table id=\"workstations\"><thead><tr>";
  for (const Column& c : Columns) {
    const bool sorted = c.column == column;
    // A second click on the sorted column turns the order round.
    const bool nextDescending = sorted && !descending;
    // The sorted column gets aria-sort and an arrow for its order, and its link asks for the other
    // order.
    out += std::string("<th") + (sorted ? descending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"" : "") +
           "><a href=\"?sort=" + c.key + (nextDescending ? "&amp;order=desc" : "") + "\">" + c.title +
           (sorted ? descending ? " \xE2\x96\xBC" : " \xE2\x96\xB2" : "") + "</a></th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  for (const WebRow* row : rows) {
    out += "<tr><td class=\"n\">" + HtmlEscaped(VisibleName(row->name)) + "</td><td>" + HtmlEscaped(row->address) +
           "</td><td class=\"num\">" + std::to_string(row->sessionId) + "</td><td>" + Time(row->joinedAt) +
           "</td><td>" + Time(row->lastMessageAt) + "</td></tr>\n";
  }
  // An empty table keeps one row across all five columns.
  if (rows.empty()) out += "<tr><td colspan=\"5\">No workstation is connected.</td></tr>\n";
  out += "</tbody></table>\n";
  UsageSection(out, charts, shot.now);
  out += "<footer>As of " + Time(shot.now) +
         "; refreshes every 5 s. Also as JSON: <a href=\"api/v1/status\">status</a>, "
         "<a href=\"api/v1/workstations\">workstations</a>; <a href=\"metrics\">metrics</a>.";
  // The fingerprint line appears only when the snapshot has a fingerprint.
  if (!shot.certificateFingerprint.empty())
    out += "<br>HTTPS certificate SHA-256 fingerprint <span id=\"fingerprint\">" +
           HtmlEscaped(shot.certificateFingerprint) + "</span>.";
  out += "</footer>\n</body></html>\n";
  return out;
}

std::string RenderReportPage(const std::string& host, long long now, bool historyKept) {
  const std::string name = HtmlEscaped(host);
  const long long today = StartOfLocalDay(now);
  // From 29 days before today to today: 30 local dates, both included.
  const std::string from = Date(StartOfLocalDay(today, -29)), to = Date(today);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>Usage report of " + name + "</title><style>" + Style + "</style></head><body>\n"
      "<h1>Usage report of " + name + "</h1>\n";
  // Without history, the page gives the reason's place instead of the forms.
  if (!historyKept) {
    out += "<p>No usage history is kept: the server's log says why.</p>\n";
  } else {
    // Both forms share these date fields, so their defaults are the same.
    const std::string dates = "<label>From <input type=\"date\" name=\"from\" value=\"" + from +
                              "\" required></label><label>To <input type=\"date\" name=\"to\" value=\"" + to +
                              "\" required></label>";
    out += "<p>Local dates, both included. Each period: the most workstations connected at once and when, joins, "
           "distinct workstations, refused joins, workstation-hours and the hours that went unrecorded.</p>\n"
           "<form action=\"usage.csv\" method=\"get\">" + dates +
           "<label>By <select name=\"by\"><option value=\"hour\">hour</option>"
           "<option value=\"day\" selected>day</option><option value=\"week\">week</option>"
           "<option value=\"month\">month</option></select></label><button>Download the report (CSV)</button></form>\n"
           "<form action=\"workstations.csv\" method=\"get\">" + dates +
           "<button>Download one row per workstation (CSV)</button></form>\n";
  }
  // "./" leads back to the status page, relative to where the report is served.
  return out + "<footer><a href=\"./\">Back to the status</a>.</footer>\n</body></html>\n";
}
