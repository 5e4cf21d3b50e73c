// The usage charts: drawn here as SVG, so that they show without script and
// the page loads nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "daemon/history/local_time.h"
#include "daemon/web/web_text.h"
#include "daemon/web/web_usage.h"

namespace {
// The SVG's size in user units, and the margins around the plot for the axis labels and titles.
const double Width = 760, Height = 230;
const double Left = 46, Right = 10, Top = 12, Bottom = 42;
// 704 by 176 units for the bars.
const double PlotWidth = Width - Left - Right, PlotHeight = Height - Top - Bottom;
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One decimal for every coordinate, e.g. 23.466 becomes "23.5".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// "2026-03-29T03:00:00+02:00" pieces, in local time.
std::string DateText(long long time) { return LocalIsoTimeText(time).substr(0, 10); }
std::string ClockText(long long time) { return LocalIsoTimeText(time).substr(11, 5); }
std::string DayAndMonth(long long time) {
  const std::string iso = LocalIsoTimeText(time);
  const int month = std::atoi(iso.substr(5, 2).c_str());
  // Turns the month 1 to 12 into 0 to 11 for MonthNames.
  return std::to_string(std::atoi(iso.substr(8, 2).c_str())) + " " + MonthNames[(month + 11) % 12];
}

// The axis' top and its step: 1, 2 or 5 times a power of ten, at most five steps.
void AxisScale(int highest, int* top, int* step) {
  // Tries steps 1, 2, 5, 10, 20, 50 and so on, and takes the first that reaches highest in at most
  // five steps. For a highest of 37: step 5 needs 8 steps, step 10 needs 4, so the axis runs to
  // 40. For 0 it runs to 1 in one step.
  static const int Factors[] = {1, 2, 5};
  for (int power = 1;; power *= 10) {
    for (int factor : Factors) {
      *step = factor * power;
      // Rounds up, so the top is never below highest.
      const int steps = (std::max(highest, 1) + *step - 1) / *step;
      if (steps <= 5) {
        *top = steps * *step;
        return;
      }
    }
  }
}

// The hover text of one period, with its start and end and its figures.
std::string BarTitle(const PeriodFigures& period, long long end, bool hourly) {
  std::string title = hourly ? DateText(period.start) + " " + ClockText(period.start) + "\xE2\x80\x93" + ClockText(end)
                             : DateText(period.start);
  if (period.peak > 0) {
    title += ": at most " + std::to_string(period.peak) + " connected at once, first at " + ClockText(period.peakAt) +
             "; " + std::to_string(period.joins) + (period.joins == 1 ? " join" : " joins");
  } else {
    title += ": none connected";
  }
  if (period.refused > 0) title += "; " + std::to_string(period.refused) + " refused";
  // Unrecorded seconds shown as hours with one decimal: 5400 gives "1.5 h".
  if (period.unrecorded > 0) title += "; not recorded for " + Number(period.unrecorded / 3600.0) + " h";
  if (period.partial) title += "; partly recorded (past the day's history limit)";
  return title;
}

// Days: the 1st and the 15th of each month. Hours: every sixth, the date at midnight.
std::string AxisLabel(long long start, bool hourly) {
  if (hourly) {
    const std::string clock = ClockText(start);
    if (clock == "00:00") return DayAndMonth(start);
    const int hour = std::atoi(clock.substr(0, 2).c_str());
    // Only whole hours that are 6, 12 and 18 get their clock; any other hour gets no label.
    return clock.substr(3) == "00" && hour % 6 == 0 ? clock : std::string();
  }
  const std::string day = DateText(start).substr(8);
  return day == "01" || day == "15" ? DayAndMonth(start) : std::string();
}
}  // namespace

std::string RenderPeakChart(const std::vector<PeriodFigures>& periods, bool hourly, const std::string& id,
                            const std::string& caption) {
  int highest = 0;
  // The axis must hold both the highest peak and the highest seat count, so the seats line never
  // leaves the plot.
  for (const PeriodFigures& period : periods) highest = std::max({highest, period.peak, static_cast<int>(period.seats)});
  int top = 1, step = 1;
  AxisScale(highest, &top, &step);
  // With no periods the grid and titles are still drawn, over the full width.
  const double slot = periods.empty() ? PlotWidth : PlotWidth / static_cast<double>(periods.size());
  // Bars fill three quarters of their slot and are at least one unit wide: 30 days give slots of
  // 23.5 and bars of 17.6.
  const double bar = std::max(1.0, slot * 0.75);
  const double baseline = Top + PlotHeight;

  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + id + "\" class=\"chart\" viewBox=\"0 0 " +
                    Number(Width) + " " + Number(Height) + "\" width=\"" + Number(Width) + "\" height=\"" +
                    Number(Height) + "\" role=\"img\" aria-labelledby=\"" + id + "-title\" font-size=\"11\">";
  out += "<title id=\"" + id + "-title\">" + HtmlEscaped(caption) + "</title>";
  for (int value = 0; value <= top; value += step) {
    // Grid lines from 0 to top: with top 40 and step 10 the line for 20 lies at 188 - 88 = 100.
    const std::string y = Number(baseline - PlotHeight * value / top);
    out += "<line x1=\"" + Number(Left) + "\" x2=\"" + Number(Width - Right) + "\" y1=\"" + y + "\" y2=\"" + y +
           "\" stroke=\"" + (value ? "#d0d7de" : "#57606a") + "\"/>";
    out += "<text x=\"" + Number(Left - 6) + "\" y=\"" + y + "\" dy=\"0.35em\" text-anchor=\"end\">" +
           std::to_string(value) + "</text>";
  }
  for (size_t i = 0; i < periods.size(); ++i) {
    const PeriodFigures& period = periods[i];
    // A period ends where the next one starts. The last one is taken to last one hour or one day.
    const long long end = i + 1 < periods.size() ? periods[i + 1].start : period.start + (hourly ? 3600 : 86400);
    const double x = Left + slot * static_cast<double>(i);
    // The bar's height is in proportion to top: a peak of 37 under a top of 40 is 162.8 high.
    const double height = PlotHeight * period.peak / top;
    // The whole column answers the pointer, so that an empty period tells its
    // figures too; a gap in the recording shows grey.
    out += "<g class=\"period\"><title>" + HtmlEscaped(BarTitle(period, end, hourly)) + "</title>";
    // This column-wide rectangle is the first in the group. The page's stylesheet lightens it on
    // hover.
    out += "<rect x=\"" + Number(x) + "\" y=\"" + Number(Top) + "\" width=\"" + Number(slot) + "\" height=\"" +
           Number(PlotHeight) + "\" fill=\"" + (period.unrecorded > 0 ? "#eaeef2" : "transparent") + "\"/>";
    if (period.peak > 0) {
      out += "<rect class=\"bar\" data-peak=\"" + std::to_string(period.peak) + "\" x=\"" +
             Number(x + (slot - bar) / 2) + "\" y=\"" + Number(baseline - height) + "\" width=\"" + Number(bar) +
             "\" height=\"" + Number(height) + "\" fill=\"#0969da\"/>";
    }
    out += "</g>";
    const std::string label = AxisLabel(period.start, hourly);
    if (!label.empty()) {
      // The tick sits under the middle of the period's slot.
      const std::string tick = Number(x + slot / 2);
      out += "<line x1=\"" + tick + "\" x2=\"" + tick + "\" y1=\"" + Number(baseline) + "\" y2=\"" +
             Number(baseline + 4) + "\" stroke=\"#57606a\"/>";
      out += "<text x=\"" + tick + "\" y=\"" + Number(baseline + 16) + "\" text-anchor=\"middle\">" + label + "</text>";
    }
  }
  // The seats in force in each period; where they change the line starts again.
  std::string seatsPath;
  long drawn = 0;
  // Periods without seats break the line. A new "M" starts a segment wherever the count differs
  // from the previous period's, and each period then adds an "H" to its slot's right edge. Seats
  // of 10, 10, 12 give one segment over the first two slots and a second one, at another height,
  // over the third.
  for (size_t i = 0; i < periods.size(); ++i) {
    const long seats = periods[i].seats;
    if (seats > 0) {
      const std::string y = Number(baseline - PlotHeight * static_cast<double>(seats) / top);
      if (seats != drawn) seatsPath += " M" + Number(Left + slot * static_cast<double>(i)) + " " + y;
      seatsPath += " H" + Number(Left + slot * static_cast<double>(i + 1));
    }
    // A zero is also remembered, so the first period with seats after a gap moves to a new start.
    drawn = seats;
  }
  // The path text starts with a space, which substr(1) drops.
  if (!seatsPath.empty())
    out += "<path class=\"seats\" d=\"" + seatsPath.substr(1) +
           "\" fill=\"none\" stroke=\"#cf222e\" stroke-dasharray=\"6 4\"><title>Seats</title></path>";
  out += "<text x=\"" + Number(Left + PlotWidth / 2) + "\" y=\"" + Number(Height - 4) + "\" text-anchor=\"middle\" " +
         "fill=\"#57606a\">" + (hourly ? "Hour (local time)" : "Day") + "</text>";
  out += "<text transform=\"translate(12 " + Number(Top + PlotHeight / 2) + ") rotate(-90)\" text-anchor=\"middle\" " +
         "fill=\"#57606a\">Connected at once</text>";
  return out + "</svg>";
}
