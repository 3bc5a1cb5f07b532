// popctl report: shows, refusals and the refusals each category caused, per
// day, from the day files the module keeps (it never deletes them).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "help_format.h"
#include "host_folders.h"
#include "output.h"
#include "platform/env.h"
#include "platform/portable/utf.h"
#include "report.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/show_records.h"
#include "support/ztime.h"

namespace popctl {

namespace {

namespace pf = popCtrl::platform;
using pf::Utf16ToUtf8;
using popCtrl::IniLoadResult;

constexpr int kMaxDays = 3660;  // ten years
constexpr size_t kRanked = 5;   // categories named in each "most" line

// The categories among the day file's sections: the sections named exactly
// as a category's decimal text is written (a pop named "7" shares the
// section of category 7, as it does in the module).
std::vector<int32_t> CategoriesOf(const popCtrl::ZIniEncrypt& model) {
  std::vector<int32_t> found;
  popCtrl::ScanIniText(model.PlainText(), [&](const popCtrl::IniLine& line) {
    int32_t category = 0;
    if (line.kind == popCtrl::IniLineKind::kSection &&
        popCtrl::IsCategorySection(line.section, &category))
      found.push_back(category);
  });
  return found;
}

// Why a day file that is there gave nothing, or not all it holds.
std::string Problem(const std::u16string& date, const std::u16string& path,
                    const popCtrl::ZIniEncrypt& model) {
  // Called for load results other than kLoaded and kMissing, so the default case stands for a file
  // that is there but could not be read.
  std::string why;
  switch (model.last_load()) {
    case IniLoadResult::kIncomplete:
      // The lines before the stop still count: CollectShowReport goes on to read its figures from
      // this same model.
      why = "reading stopped at line " + std::to_string(model.stop_line()) +
            ": what follows is not counted";
      break;
    case IniLoadResult::kTooLarge:
      why = "over " + std::to_string(popCtrl::kMaxIniFileBytes) + " bytes: not read";
      break;
    default: {
      // Reads the file again just to get a platform status for the message; the bytes are not
      // used.
      pf::Buffer bytes;
      pf::Status status = pf::Status::kIoError;
      popCtrl::ReadIniFileBytes(path, &bytes, &status);
      why = "cannot be read (" + Utf16ToUtf8(pf::StatusText(status)) + ")";
      break;
    }
  }
  return "day file " + DisplayDate(date) + " (" + Utf16ToUtf8(path) + "): " + why;
}

// The widths match the heading PrintReport prints above the rows, so change both together. PRId64
// is needed because int64_t is long on some platforms and long long on others.
void PrintCounts(const char* label, const DayCounts& counts) {
  std::printf("  %-10s %10" PRId64 " %10" PRId64 " %10" PRId64 "\n", label, counts.shows,
              counts.refused, counts.blocked);
}

void PrintReport(const ShowReport& report) {
  // front() and back() need at least one date. RunReport sees to that: it turns away an empty
  // until, and --days is at least 1.
  std::printf("show records of %zu day%s, %s to %s (UTC): %d day file%s in %s\n",
              report.dates.size(), report.dates.size() == 1 ? "" : "s",
              DisplayDate(report.dates.front()).c_str(), DisplayDate(report.dates.back()).c_str(),
              report.files_read, report.files_read == 1 ? "" : "s",
              Utf16ToUtf8(report.folder).c_str());
  std::printf("c: shows, cns: refusals, avt: refusals it caused as the blocking category\n");
  if (report.categories.empty()) std::printf("\nno category has records in these days\n");
  for (const CategorySeries& series : report.categories) {
    std::printf("\ncategory %d\n  %-10s %10s %10s %10s\n", series.category, "day", "c", "cns",
                "avt");
    // day.day is an index into dates, not a date. Days without a section for this category get no
    // row, so gaps between rows are normal.
    for (const CategoryDay& day : series.days)
      PrintCounts(DisplayDate(report.dates[day.day]).c_str(), day.counts);
    PrintCounts("total", series.total);
  }
  std::printf("\nmost refused (cns): %s\n", RankingText(report, &DayCounts::refused).c_str());
  std::printf("most blocking (avt): %s\n", RankingText(report, &DayCounts::blocked).c_str());
}

bool WritePage(const ShowReport& report, const std::string& file) {
  const std::string page = RenderReportPage(report);
  const pf::Status status =
      pf::Env::Get()->WriteFileAtomic(pf::Utf8ToUtf16(file), page.data(), page.size());
  if (status == pf::Status::kOk) return true;
  PrintError("%s: cannot be written (%s)", file.c_str(),
             Utf16ToUtf8(pf::StatusText(status)).c_str());
  return false;
}

// The defaults stand when an option is absent, and the parser's range check does not see them, so
// days must itself start within 1 to kMaxDays.
struct ReportArgs {
  int days = 7;
  std::string until;  // empty: today
  std::string html;   // empty: no page
};

// Returns 2 when the date cannot be used, 1 when the report is incomplete or the page was not
// written, and passes on the code of CheckHostFolders when that is not 0.
int RunReport(const ReportArgs& args) {
  if (const int code = CheckHostFolders(/*root_must_exist=*/true)) return code;
  const std::u16string until =
      args.until.empty() ? popCtrl::GetTodayUtcDate() : DayArgument(args.until);
  // An empty until has two causes, and args.until tells them apart: the clock gave no date, or the
  // user's text was not one. An empty --until counts as absent.
  if (until.empty() && args.until.empty()) {
    PrintError("report: the clock names no date of the years 1000 to 9999: give --until");
    return 2;
  }
  if (until.empty()) {
    PrintError("report: --until %s: not a date; give a UTC date as YYYYMMDD or YYYY-MM-DD",
               args.until.c_str());
    return 2;
  }
  const ShowReport report = CollectShowReport(until, args.days);
  PrintReport(report);
  for (const std::string& problem : report.problems) PrintError("%s", problem.c_str());
  // A file that was too large or unreadable does not count as read, so this line can follow
  // problem lines for the same days.
  if (report.files_read == 0)
    PrintError("no day file from %s to %s", DisplayDate(report.dates.front()).c_str(),
               DisplayDate(report.dates.back()).c_str());
  // Done before the return and not inside its condition, where && would skip writing the page
  // after a day file had failed.
  const bool page_written = args.html.empty() || WritePage(report, args.html);
  // 0 only for a whole report: a day file that could not be read leaves its
  // counts out, which a script must hear of.
  return report.files_read > 0 && report.problems.empty() && page_written ? 0 : 1;
}

}  // namespace

// "20240131" becomes "2024-01-31". Text of another length comes back as it is; the digits are not
// checked.
std::string DisplayDate(const std::u16string& date) {
  const std::string text = Utf16ToUtf8(date);
  return text.size() == 8 ? text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2)
                          : text;
}

// The member pointer lets one function rank any of the three figures. With refused totals of 3 for
// category 3, 3 for category 5 and 12 for category 7, the text is "7 (12), 3 (3), 5 (3)".
std::string RankingText(const ShowReport& report, int64_t DayCounts::*figure) {
  std::vector<const CategorySeries*> ranked;
  for (const CategorySeries& series : report.categories)
    if (series.total.*figure > 0) ranked.push_back(&series);
  // Categories arrive in ascending number, and a stable sort keeps that order among equal totals;
  // std::sort would not promise it.
  std::stable_sort(ranked.begin(), ranked.end(), [&](const auto* a, const auto* b) {
    return a->total.*figure > b->total.*figure;
  });
  // Cut only after sorting, or the lowest category numbers would be kept in place of the largest
  // totals.
  if (ranked.size() > kRanked) ranked.resize(kRanked);
  std::string text;
  for (const CategorySeries* series : ranked) {
    if (!text.empty()) text += ", ";
    text += std::to_string(series->category) + " (" + std::to_string(series->total.*figure) + ")";
  }
  return text.empty() ? "none" : text;
}

ShowReport CollectShowReport(const std::u16string& until, int days) {
  ShowReport report;
  report.folder = popCtrl::GetDayRecordFolder();
  // Walks back from until, so the window is shorter than days if PreviousDate runs out and gives
  // an empty date. For 20240301 and 3 days it collects 20240301, 20240229, 20240228.
  for (std::u16string date = until; !date.empty() && static_cast<int>(report.dates.size()) < days;
       date = popCtrl::PreviousDate(date))
    report.dates.push_back(date);
  // Must come before the loop below, which stores positions in dates as CategoryDay::day.
  std::reverse(report.dates.begin(), report.dates.end());
  report.day_file.assign(report.dates.size(), false);

  // Keyed by category, so the series come out in ascending number, the order RankingText relies on
  // for ties. Days are visited oldest first, which keeps each series in date order too.
  std::map<int32_t, CategorySeries> series;
  for (size_t i = 0; i < report.dates.size(); ++i) {
    const std::u16string path = popCtrl::GetDayRecordPath(report.dates[i]);
    popCtrl::ZIniEncrypt model;
    model.Load(path, /*create_if_missing=*/0);
    const IniLoadResult load = model.last_load();
    // A day without a file is no problem to report: its day_file entry stays false and the exit
    // code is not affected by it alone.
    if (load == IniLoadResult::kMissing) continue;
    // These two tests sort the results: a loaded file is counted, an incomplete one is both
    // reported and counted, and the others are reported and skipped.
    if (load != IniLoadResult::kLoaded)
      report.problems.push_back(Problem(report.dates[i], path, model));
    if (load != IniLoadResult::kLoaded && load != IniLoadResult::kIncomplete) continue;
    report.day_file[i] = true;
    ++report.files_read;
    for (const int32_t category : CategoriesOf(model)) {
      CategorySeries& s = series[category];
      // Needed because operator[] creates a new series with category 0.
      s.category = category;
      CategoryDay day;
      day.day = i;
      day.counts.shows = popCtrl::GetCategoryShowCount(model, category);
      day.counts.refused = popCtrl::GetCategoryRefusedCount(model, category);
      day.counts.blocked = popCtrl::GetCategoryBlockCount(model, category);
      s.total.shows += day.counts.shows;
      s.total.refused += day.counts.refused;
      s.total.blocked += day.counts.blocked;
      s.days.push_back(day);
    }
  }
  // Moves the day lists out instead of copying them; the map is not used afterwards.
  for (auto& entry : series) report.categories.push_back(std::move(entry.second));
  return report;
}

void AddReportCommand(CLI::App& app) {
  // Static because the parser keeps references to these fields and the command runs after this
  // function has returned. It also lets the lambda below work without a capture.
  static ReportArgs args;
  auto* report = app.add_subcommand(
      "report",
      "Tabulate shows (c), refusals (cns) and the refusals each category caused as the blocking "
      "one (avt), per category and day, from the kept day files; --html also writes a page with "
      "a chart per category; writes nothing else");
  // Both ends are allowed, and a value outside them fails at parsing, before RunReport starts.
  // --until has no such check here; RunReport tests it through DayArgument.
  report->add_option("--days", args.days, "How many days, up to --until (default 7)")
      ->check(CLI::Range(1, kMaxDays));
  report->add_option("--until", args.until,
                     "The last day, UTC, YYYYMMDD or YYYY-MM-DD (default: today)");
  report->add_option("--html", args.html,
                     "Also write the report as one self-contained HTML page to this file");
  AddExample(report, "popctl report --days 30 --html week.html");
  OnRun(report, [] { return RunReport(args); });
}

}  // namespace popctl
