// The page of popctl report --html: one file that a browser shows as it is,
// offline and with scripts off. Style and charts are inline (SVG drawn
// here), and the page's own policy forbids scripts and fetching anything.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/portable/utf.h"
#include "report.h"

namespace popctl {

namespace {

// Drawing of one chart, in CSS pixels.
constexpr int kPlotHeight = 160;  // the bars' full height
constexpr int kMinPlotWidth = 720;
constexpr int kMinDayWidth = 12;  // room of one day: three bars of at least 3 px
constexpr int kLeft = 56;         // room for the value labels
constexpr int kRight = 16;
constexpr int kTop = 12;
constexpr int kBottom = 28;        // room for the day labels
constexpr int kMinLabelGap = 48;   // between the starts of two day labels
constexpr long kMaxBarWidth = 24;  // a short window keeps slim bars

// Ties one count of DayCounts to its look on the page. The member pointer lets the same loops read
// whichever count the entry names, so scale, bars and colour key all work from one table.
struct Series {
  int64_t DayCounts::*figure;
  const char* key;
  const char* colour;
  const char* meaning;
};
// The order here is the left-to-right order of the bars within a day. Chart divides a day's room
// by three and loops over three entries, so a fourth series needs changes there too.
constexpr Series kSeries[] = {
    {&DayCounts::shows, "c", "#2f6db5", "shows"},
    {&DayCounts::refused, "cns", "#d9482b", "refusals"},
    {&DayCounts::blocked, "avt", "#7b52ab", "refusals it caused as the blocking category"},
};

// Works character by character in one pass, so the ampersands it writes are not escaped again.
// Single quotes pass unchanged: the result fits element text or a double-quoted attribute, not a
// single-quoted one.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The title becomes a child element, which browsers show as a tooltip without any script. Only the
// title is escaped; fill goes in as it is and must be a short colour literal, since snprintf would
// cut the tag at the end of buf.
std::string Rect(long x, long y, long width, long height, const char* fill,
                 const std::string& title) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "<rect x=\"%ld\" y=\"%ld\" width=\"%ld\" height=\"%ld\" fill=\"%s\">", x, y, width,
                height, fill);
  return buf + ("<title>" + Escaped(title) + "</title></rect>\n");
}

// With anchor "end" the text stops at x, with "middle" it is centred on x; y is the baseline. The
// anchor is written unescaped, the text escaped.
std::string Text(long x, long y, const char* anchor, const std::string& text) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "<text x=\"%ld\" y=\"%ld\" text-anchor=\"%s\">", x, y, anchor);
  return buf + Escaped(text) + "</text>\n";
}

std::string Line(long x1, long y1, long x2, long y2) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "<line x1=\"%ld\" y1=\"%ld\" x2=\"%ld\" y2=\"%ld\" stroke=\"#d0d0d0\"/>\n", x1, y1,
                x2, y2);
  return buf;
}

// Bars of c, cns and avt for each day, on a scale from 0 to the series'
// largest value; days without a day file are shaded.
std::string Chart(const ShowReport& report, const CategorySeries& series) {
  const size_t days = report.dates.size();
  // Up to 60 days share the minimum width (60 * 12 = 720); beyond that the chart grows, so 90 days
  // take 1080 pixels.
  const long plot_width = std::max<long>(kMinPlotWidth, static_cast<long>(days) * kMinDayWidth);
  // Kept as a fraction so that the days fill the plot exactly. The division needs at least one
  // date in the report.
  const double day_width = static_cast<double>(plot_width) / static_cast<double>(days);
  // Three bars take about 80% of a day, the rest separates the days. At 12 pixels a day this gives
  // 9.6 / 3, cut to 3; with 7 days it would be 27 and is held at 24.
  const long bar_width = std::clamp<long>(static_cast<long>(day_width * 0.8 / 3), 1, kMaxBarWidth);
  // Starting at 1 keeps bar_height from dividing by zero when all counts are 0.
  int64_t top = 1;
  for (const CategoryDay& day : series.days)
    for (const Series& s : kSeries) top = std::max(top, day.counts.*(s.figure));
  // A count above zero gets at least one pixel, so it stays visible beside a large one: 1 on a
  // scale to 1000 would round to 0 but is drawn as 1.
  auto bar_height = [&](int64_t value) {
    if (value <= 0) return 0L;
    return std::max(
        1L, std::lround(static_cast<double>(value) * kPlotHeight / static_cast<double>(top)));
  };
  // Rounds the whole offset instead of adding up rounded widths, so errors do not pile up. With 7
  // days, days 1 and 2 start at 159 and 262. Passing the number of days gives the plot's right
  // edge.
  auto day_x = [&](size_t day) {
    return kLeft + std::lround(day_width * static_cast<double>(day));
  };
  const long base = kTop + kPlotHeight;

  std::string svg;
  char head[256];
  std::snprintf(head, sizeof head,
                "<svg width=\"%ld\" height=\"%d\" "
                "viewBox=\"0 0 %ld %d\" shape-rendering=\"crispEdges\" role=\"img\" "
                "aria-label=\"category %d per day\">\n",
                kLeft + plot_width + kRight, kTop + kPlotHeight + kBottom,
                kLeft + plot_width + kRight, kTop + kPlotHeight + kBottom, series.category);
  svg += head;
  // SVG paints in document order, so the shading comes first and lies under the lines and bars.
  // Taking each width from two day_x values leaves no gap between neighbouring shaded days.
  for (size_t i = 0; i < days; ++i)
    if (!report.day_file[i])
      svg += Rect(day_x(i), kTop, day_x(i + 1) - day_x(i), kPlotHeight, "#f4f4f4",
                  DisplayDate(report.dates[i]) + ": no day file");
  std::vector<int64_t> levels = {0, top};
  // With top at 1 the half would be 0 and repeat the base line. An odd top rounds down, and the
  // line sits at the value it names: for 7 it is 3, drawn 69 pixels up.
  if (top >= 2) levels.push_back(top / 2);
  for (const int64_t value : levels) {
    const long y = base - bar_height(value);
    svg += Line(kLeft, y, kLeft + plot_width, y);
    svg += Text(kLeft - 6, y + 4, "end", std::to_string(value));
  }
  // At 12 pixels a day every fourth day is labelled, at 24 every second.
  const long label_every = std::max(1L, static_cast<long>(std::ceil(kMinLabelGap / day_width)));
  for (size_t i = 0; i < days; i += static_cast<size_t>(label_every))
    svg += Text(std::lround(kLeft + day_width * (static_cast<double>(i) + 0.5)), base + 18,
                "middle", DisplayDate(report.dates[i]).substr(5));
  for (const CategoryDay& day : series.days) {
    // Centres the group of three bars in its day: (12 - 9) / 2 puts it 1 pixel in. The entry's day
    // is an index into report.dates, so a day without an entry just stays empty.
    const long x = day_x(day.day) + (std::lround(day_width) - 3 * bar_width) / 2;
    for (size_t k = 0; k < 3; ++k) {
      const int64_t value = day.counts.*(kSeries[k].figure);
      const long height = bar_height(value);
      // A zero count gets no bar and no tooltip, but its slot stays free because x depends on k
      // alone.
      if (height == 0) continue;
      svg += Rect(
          x + static_cast<long>(k) * bar_width, base - height, bar_width, height, kSeries[k].colour,
          DisplayDate(report.dates[day.day]) + ": " + kSeries[k].key + " " + std::to_string(value));
    }
  }
  return svg + "</svg>\n";
}

// The cell order must match the table head written in RenderReportPage: c, cns, avt.
std::string CountsRow(const std::string& label, const DayCounts& counts) {
  return "<tr><th>" + Escaped(label) + "</th><td>" + std::to_string(counts.shows) + "</td><td>" +
         std::to_string(counts.refused) + "</td><td>" + std::to_string(counts.blocked) +
         "</td></tr>\n";
}

constexpr char kStyle[] =
    "body{font:14px/1.4 sans-serif;margin:24px;color:#222;background:#fff}"
    "h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:28px 0 6px}"
    "table{border-collapse:collapse;margin-top:6px}"
    "th,td{padding:1px 10px;text-align:right;font-variant-numeric:tabular-nums}"
    "thead th{border-bottom:1px solid #bbb}"
    ".key{display:inline-block;width:10px;height:10px;margin:0 5px 0 14px}"
    ".problem{color:#a00}svg{display:block}svg text{font:11px sans-serif;fill:#555}";

}  // namespace

// Needs at least one date, as front and back are undefined on an empty vector.
std::string RenderReportPage(const ShowReport& report) {
  const std::string from = DisplayDate(report.dates.front());
  const std::string to = DisplayDate(report.dates.back());
  // The policy has to allow inline styles, because both the style element and the style attributes
  // of the colour key depend on them.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing runs and nothing is fetched, whatever a reader adds to the file.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<title>Show records " +
      from + " to " + to + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<h1>Show records, " + from + " to " + to + " (UTC)</h1>\n";
  page += "<p>" + std::to_string(report.dates.size()) +
          (report.dates.size() == 1 ? " day, " : " days, ") + std::to_string(report.files_read) +
          (report.files_read == 1 ? " day file" : " day files") + " read from <code>" +
          Escaped(popCtrl::platform::Utf16ToUtf8(report.folder)) + "</code>.</p>\n";
  for (const std::string& problem : report.problems)
    page += "<p class=\"problem\">" + Escaped(problem) + "</p>\n";
  page += "<p>";
  for (const Series& s : kSeries)
    page += std::string("<span class=\"key\" style=\"background:") + s.colour + "\"></span>" +
            s.key + ": " + s.meaning;
  page += "</p>\n<p>Most refused (cns): " + Escaped(RankingText(report, &DayCounts::refused)) +
          "<br>Most blocking (avt): " + Escaped(RankingText(report, &DayCounts::blocked)) +
          "</p>\n";
  if (report.categories.empty()) page += "<p>No category has records in these days.</p>\n";
  for (const CategorySeries& series : report.categories) {
    const std::string name = std::to_string(series.category);
    page += "<section id=\"category-" + name + "\">\n<h2>Category " + name + "</h2>\n";
    page += Chart(report, series);
    page +=
        "<table>\n<thead><tr><th>day</th><th>c</th><th>cns</th><th>avt</th></tr></thead>\n"
        "<tbody>\n";
    // Rows follow the category's entries, so a day without one has room in the chart but no row
    // here.
    for (const CategoryDay& day : series.days)
      page += CountsRow(DisplayDate(report.dates[day.day]), day.counts);
    page += CountsRow("total", series.total) + "</tbody>\n</table>\n</section>\n";
  }
  return page + "</body>\n</html>\n";
}

}  // namespace popctl
