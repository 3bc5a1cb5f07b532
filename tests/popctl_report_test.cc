// popctl report, run as the tool itself on day files made for each case:
// the table per category and day, the window of days, the files it cannot
// read whole, and the page it writes, also as a browser shows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if defined(ZPC_HAVE_PNG)
#include <png.h>
#endif

#include "platform/process.h"
#include "platform/portable/utf.h"
#include "store/ini_encrypt.h"
#include "support/ztime.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// One key of a day file: section, key, value.
struct Key {
  const char* section;
  const char* key;
  const char* value;
};

class PopctlReportTest : public ::testing::Test {
 protected:
  std::string DayPath(const std::string& date) const {
    return root_.Join("data/popctrl/rec/pcrec/" + date);
  }
  // A day file as the module writes it (scrambled), holding these keys.
  void DayFile(const std::string& date, const std::vector<Key>& keys) {
    popCtrl::ZIniEncrypt model;
    for (const Key& k : keys)
      model.SetString(zpc_test::U(k.section), zpc_test::U(k.key), zpc_test::U(k.value));
    fs::create_directories(fs::path(DayPath(date)).parent_path());
    ASSERT_TRUE(model.Save(zpc_test::U(DayPath(date))));
  }
  // The days of the table test: one before and one after the window, a
  // missing day, pop sections and "com" beside the categories, a negative
  // category and a section that only looks like one ("007").
  void WindowDayFiles() {
    DayFile("20240616", {{"5", "c", "100"}});
    DayFile("20240617", {{"5", "c", "3"},
                         {"5", "cns", "1"},
                         {"5", "lsp", "welcome"},
                         {"7", "c", "2"},
                         {"7", "cns", "4"},
                         {"7", "avt", "1"},
                         {"-3", "c", "1"},
                         {"007", "c", "9"},
                         {"welcome", "c", "5"},
                         {"welcome", "cns", "2"},
                         {"null", "avt", "3"},
                         {"com", "c", "6"},
                         {"com", "day", "17"}});
    DayFile("20240619", {{"7", "cns", "6"}, {"7", "avt", "2"}, {"12", "avt", "5"}});
    DayFile("20240620",
            {{"5", "c", "1"}, {"5", "lt", "1718870000"}, {"7", "c", "1"}, {"9", "avt", "3"}});
    DayFile("20240621", {{"7", "c", "50"}});
  }

  int Popctl(const std::string& args) {
    return zpc_test::RunProgram(ZPC_POPCTL_PATH, args, out_.Join("out.txt"), out_.Join("err.txt"),
                                {{"ZPOPCTRL_DATA_ROOT", root_.path()}});
  }
  std::string Out() const { return zpc_test::ReadBytes(out_.Join("out.txt")); }
  std::string Err() const { return zpc_test::ReadBytes(out_.Join("err.txt")); }

  // Every file below the data root, with its bytes.
  std::map<std::string, std::string> RootFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
      files[entry.path().string()] =
          entry.is_regular_file() ? zpc_test::ReadBytes(entry.path().string()) : "<dir>";
    return files;
  }

  zpc_test::TempDir root_;  // the data root
  zpc_test::TempDir out_;   // popctl's output, the page
};

TEST_F(PopctlReportTest, TabulatesTheCategoriesOfTheWindowsDayFiles) {
  WindowDayFiles();
  const std::string expected =
      "show records of 4 days, 2024-06-17 to 2024-06-20 (UTC): 3 day files in " + root_.path() +
      "/data/popctrl/rec/pcrec\n"
      "c: shows, cns: refusals, avt: refusals it caused as the blocking category\n"
      "\n"
      "category -3\n"
      "  day                 c        cns        avt\n"
      "  2024-06-17          1          0          0\n"
      "  total               1          0          0\n"
      "\n"
      "category 5\n"
      "  day                 c        cns        avt\n"
      "  2024-06-17          3          1          0\n"
      "  2024-06-20          1          0          0\n"
      "  total               4          1          0\n"
      "\n"
      "category 7\n"
      "  day                 c        cns        avt\n"
      "  2024-06-17          2          4          1\n"
      "  2024-06-19          0          6          2\n"
      "  2024-06-20          1          0          0\n"
      "  total               3         10          3\n"
      "\n"
      "category 9\n"
      "  day                 c        cns        avt\n"
      "  2024-06-20          0          0          3\n"
      "  total               0          0          3\n"
      "\n"
      "category 12\n"
      "  day                 c        cns        avt\n"
      "  2024-06-19          0          0          5\n"
      "  total               0          0          5\n"
      "\n"
      "most refused (cns): 7 (10), 5 (1)\n"
      "most blocking (avt): 12 (5), 7 (3), 9 (3)\n";
  const auto before = RootFiles();
  for (const char* until : {"2024-06-20", "20240620"}) {
    SCOPED_TRACE(until);
    EXPECT_EQ(Popctl(std::string("report --days 4 --until ") + until), 0) << Err();
    EXPECT_EQ(Out(), expected);
    EXPECT_EQ(Err(), "");
  }
  EXPECT_EQ(RootFiles(), before) << "report wrote below the data root";
  // A window of one day holds that day alone.
  EXPECT_EQ(Popctl("report --days 1 --until 20240616"), 0) << Err();
  EXPECT_NE(Out().find("  2024-06-16        100          0          0\n"), std::string::npos)
      << Out();
  EXPECT_EQ(Out().find("category 7"), std::string::npos) << Out();
}

TEST_F(PopctlReportTest, UsageErrorsExit2) {
  const struct {
    const char* args;
    const char* message;  // part of what stderr says
  } cases[] = {
      {"report --days 0", "--days"},
      {"report --days 3661", "--days"},
      {"report --days many", "--days"},
      {"report --until 2024-02-30",
       "--until 2024-02-30: not a date; give a UTC date as YYYYMMDD or YYYY-MM-DD"},
      {"report --until 20240631", "not a date"},
      {"report --until 24-06-20", "not a date"},
      {"report --html", "--html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Popctl(c.args), 2);
    EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
  }
  EXPECT_FALSE(zpc_test::Exists(root_.Join("data"))) << "nothing ran";
}

// The report leaves out what it cannot read and says so: the exit code is 1
// and stderr names the day file, while the rest is reported.
TEST_F(PopctlReportTest, DayFilesNotReadWholeAreNamedAndExit1) {
  DayFile("20240618", {{"5", "c", "2"}});
  // A line that is neither a section nor a key ends reading there.
  const std::u16string broken =
      popCtrl::ScrambleText(u"[7]\r\nc=3\r\nno key here\r\n[8]\r\nc=1\r\n");
  const struct {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* says;     // on stderr
    const char* counted;  // a line of stdout, or null
  } cases[] = {
      {"a folder", [](const std::string& p) { fs::create_directories(p); }, "cannot be read (",
       nullptr},
      {"reading stops",
       [&](const std::string& p) {
         zpc_test::WriteBytes(p, "\xEF\xBB\xBF" + popCtrl::platform::Utf16ToUtf8(broken));
       },
       "reading stopped at line 3: what follows is not counted", "category 7\n"},
      {"oversized",
       [](const std::string& p) { zpc_test::WriteBytes(p, std::string(2097153, ' ')); },
       "over 2097152 bytes: not read", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(DayPath("20240620"), ec);
    c.make(DayPath("20240620"));
    EXPECT_EQ(Popctl("report --days 3 --until 20240620"), 1);
    EXPECT_NE(Err().find("popctl: day file 2024-06-20 (" + DayPath("20240620") + "): " + c.says),
              std::string::npos)
        << Err();
    EXPECT_NE(Out().find("  2024-06-18          2          0          0\n"), std::string::npos)
        << Out();
    if (c.counted != nullptr) {
      EXPECT_NE(Out().find(c.counted), std::string::npos) << Out();
      EXPECT_EQ(Out().find("category 8"), std::string::npos) << "read past the broken line";
    }
  }
  EXPECT_EQ(Popctl("report --days 2 --until 20240617"), 1);
  EXPECT_NE(Err().find("popctl: no day file from 2024-06-16 to 2024-06-17"), std::string::npos)
      << Err();
  EXPECT_NE(Out().find("\nno category has records in these days\n\nmost refused (cns): none\n"),
            std::string::npos)
      << Out();
}

TEST_F(PopctlReportTest, WithoutUntilTheWindowEndsToday) {
  const std::string today = zpc_test::N(popCtrl::GetTodayUtcDate());
  DayFile(today, {{"9", "c", "4"}});
  DayFile(zpc_test::N(popCtrl::PreviousDate(zpc_test::U(today))), {{"8", "c", "1"}});
  ASSERT_EQ(Popctl("report --days 1"), 0) << Err();
  if (zpc_test::N(popCtrl::GetTodayUtcDate()) != today) GTEST_SKIP() << "the UTC day changed";
  const std::string shown = today.substr(0, 4) + "-" + today.substr(4, 2) + "-" + today.substr(6);
  EXPECT_NE(Out().find("category 9\n  day                 c        cns        avt\n  " + shown +
                       "          4"),
            std::string::npos)
      << Out();
  EXPECT_EQ(Out().find("category 8"), std::string::npos) << Out();
}

TEST_F(PopctlReportTest, PageIsOneSelfContainedDocumentWithAChartPerCategory) {
  WindowDayFiles();
  const std::string page_path = out_.Join("report.html");
  ASSERT_EQ(Popctl("report --days 4 --until 20240620 --html " + page_path), 0) << Err();
  const std::string page = zpc_test::ReadBytes(page_path);
  ASSERT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u) << page;
  EXPECT_NE(page.find("</html>\n"), std::string::npos);
  // Nothing to run and nothing to fetch: no script, no outside reference.
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "://", "<link",
                              "<iframe", "<object", "<img", "javascript:"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  size_t charts = 0;
  for (size_t at = page.find("<svg "); at != std::string::npos; at = page.find("<svg ", at + 1))
    ++charts;
  EXPECT_EQ(charts, 5u);
  for (const char* category : {"-3", "5", "7", "9", "12"}) {
    EXPECT_NE(page.find(std::string("<section id=\"category-") + category + "\">\n<h2>Category " +
                        category + "</h2>\n<svg "),
              std::string::npos)
        << category;
  }
  // Each bar says its day, key and value; the day without a file is shaded.
  for (const char* bar :
       {"<title>2024-06-19: cns 6</title>", "<title>2024-06-19: avt 5</title>",
        "<title>2024-06-17: c 3</title>", "<title>2024-06-18: no day file</title>",
        "Most blocking (avt): 12 (5), 7 (3), 9 (3)"}) {
    EXPECT_NE(page.find(bar), std::string::npos) << bar;
  }
  EXPECT_EQ(page.find("<title>2024-06-19: c "), std::string::npos) << "a bar for a zero";

  // A page that cannot be written is said, after the table.
  fs::create_directories(out_.Join("folder.html"));
  EXPECT_EQ(Popctl("report --days 4 --until 20240620 --html " + out_.Join("folder.html")), 1);
  EXPECT_NE(Err().find("popctl: " + out_.Join("folder.html") + ": cannot be written ("),
            std::string::npos)
      << Err();
  EXPECT_NE(Out().find("category 12"), std::string::npos);
}

#if defined(ZPC_HAVE_PNG)
// Chromium's program: $ZPC_CHROMIUM, else "chromium" or "chromium-browser"
// on PATH; empty when there is none.
std::string FindChromium() {
  if (const char* set = std::getenv("ZPC_CHROMIUM"); set != nullptr && *set != 0) return set;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  for (size_t from = 0; from <= folders.size();) {
    size_t end = folders.find(':', from);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(from, end - from);
    for (const char* name : {"chromium", "chromium-browser"})
      if (!folder.empty() && zpc_test::Exists(folder + "/" + name)) return folder + "/" + name;
    from = end + 1;
  }
  return std::string();
}

struct Rgb {
  int r, g, b;
};
#endif

// The page as a browser draws it: Chromium, headless, as a user would run
// it on the file, takes a screenshot; the bars of each key must be there in
// its colour, with areas in the ratio of the counts they stand for.
TEST_F(PopctlReportTest, BrowserRendersThePagesCharts) {
#if !defined(ZPC_HAVE_PNG)
  GTEST_SKIP() << "built without libpng to read the screenshot (and no browser on Windows)";
#else
  const std::string chromium = FindChromium();
  if (chromium.empty())
    GTEST_SKIP() << "no chromium on PATH and ZPC_CHROMIUM unset: the page is not rendered "
                    "(scripts/test.sh installs Debian's chromium when run as root)";
  // One category, so that every bar of a colour is its: c 24, cns 6, avt 4
  // over three day files, and a day without one.
  DayFile("20240617", {{"7", "c", "8"}, {"7", "cns", "2"}});
  DayFile("20240619", {{"7", "c", "4"}, {"7", "avt", "1"}});
  DayFile("20240620", {{"7", "c", "12"}, {"7", "cns", "4"}, {"7", "avt", "3"}});
  const std::string page = out_.Join("report.html");
  ASSERT_EQ(Popctl("report --days 4 --until 20240620 --html " + page), 0) << Err();

  zpc_test::TempDir profile;
  const std::string shot = out_.Join("shot.png");
  std::vector<std::string> argv = {"/usr/bin/timeout",
                                   "120",
                                   chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path(),
                                   "--force-device-scale-factor=1",
                                   "--hide-scrollbars",
                                   "--window-size=1000,1000",
                                   "--screenshot=" + shot,
                                   "file://" + page};
  // Its sandbox will not start for root; a user keeps it.
  if (popCtrl::platform::RunsAsSuperuser()) argv.insert(argv.begin() + 4, "--no-sandbox");
  const int ran = popCtrl::platform::WaitProcess(popCtrl::platform::StartProcess(
      argv, {}, {out_.Join("chromium.out"), out_.Join("chromium.err")}));
  if (!zpc_test::Exists(shot)) {
    const std::string said = zpc_test::ReadBytes(out_.Join("chromium.err"));
    GTEST_SKIP() << chromium << " could not run here (exit " << ran
                 << "), the page is not rendered:\n"
                 << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
  }

  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  auto count = [&](Rgb want) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
      n += std::abs(pixels[i] - want.r) <= 3 && std::abs(pixels[i + 1] - want.g) <= 3 &&
           std::abs(pixels[i + 2] - want.b) <= 3;
    return static_cast<double>(n);
  };
  const double shows = count({0x2f, 0x6d, 0xb5});
  const double refused = count({0xd9, 0x48, 0x2b});
  const double blocked = count({0x7b, 0x52, 0xab});
  const double no_file = count({0xf4, 0xf4, 0xf4});
  SCOPED_TRACE("pixels: c " + std::to_string(shows) + ", cns " + std::to_string(refused) +
               ", avt " + std::to_string(blocked) + ", no day file " + std::to_string(no_file));
  // Far more than the legend's swatches (10 x 10 each): the bars are drawn.
  EXPECT_GT(refused, 1000);
  EXPECT_GT(blocked, 600);
  EXPECT_NEAR(shows / refused, 24.0 / 6, 24.0 / 6 * 0.15);
  EXPECT_NEAR(shows / blocked, 24.0 / 4, 24.0 / 4 * 0.15);
  EXPECT_GT(no_file, 10000) << "the day without a file is not shaded";
  EXPECT_EQ(pixels[0] + pixels[1] + pixels[2], 3 * 255) << "the page is not on white";
#endif
}

}  // namespace
