// popctl report: what the kept day files say about each category over a run
// of days, as a table and as a page with a chart per category.
#ifndef ZPOPCTRL_TOOLS_POPCTL_REPORT_H_
#define ZPOPCTRL_TOOLS_POPCTL_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace popctl {

// One category's counts of one day ("c", "cns", "avt"). Summed in 64 bits:
// a total of many days may pass the 32-bit range.
struct DayCounts {
  int64_t shows = 0;    // "c"
  int64_t refused = 0;  // "cns": its pops that were refused
  int64_t blocked = 0;  // "avt": refusals it caused as the blocking category
};

// Days whose file has no section of the category are left out: a window of
// years over files of many categories would otherwise be mostly zeros.
struct CategoryDay {
  size_t day = 0;  // index into ShowReport::dates
  DayCounts counts;
};

struct CategorySeries {
  int32_t category = 0;
  std::vector<CategoryDay> days;  // oldest first
  DayCounts total;
};

struct ShowReport {
  std::vector<std::u16string> dates;       // the window, oldest first, "YYYYMMDD"
  std::vector<bool> day_file;              // a day file was read for that date
  std::u16string folder;                   // where the day files are
  int files_read = 0;                      // day files read (whole or in part)
  std::vector<std::string> problems;       // day files that could not be read whole, UTF-8
  std::vector<CategorySeries> categories;  // ordered by category number
};

// Reads the day files of the `days` days up to `until` (a valid "YYYYMMDD")
// as the module reads them. Writes nothing.
ShowReport CollectShowReport(const std::u16string& until, int days);

// "7 (12), 5 (3)": at most five categories with the largest non-zero total
// of the figure, lower numbers first among equals; "none" without any.
std::string RankingText(const ShowReport& report, int64_t DayCounts::*figure);

// "YYYY-MM-DD" of a "YYYYMMDD" date.
std::string DisplayDate(const std::u16string& date);

// The page: one self-contained HTML document (inline SVG and style, no
// script, nothing fetched), a chart and a table per category.
std::string RenderReportPage(const ShowReport& report);

// Adds "report [--days N] [--until DATE] [--html FILE]".
void AddReportCommand(CLI::App& app);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_REPORT_H_
