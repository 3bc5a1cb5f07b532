/*
 * Pins down the date texts, the conversions between seconds and broken-down time, and the data
 * paths built from them. The date tests work on eight-digit texts alone, while tests that depend
 * on the clock or the executable's path first build a HostFixture and then set its environment.
 * Where the zone matters, a ScopedTz is declared before the first conversion and holds TZ until
 * the test ends. Much of the checking is at the edges: leap years, the last accepted second,
 * fields out of range, and a data root that is cached once known.
 */
#include "support/ztime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "store/data_paths.h"
#include "test_support.h"

namespace {

using namespace popCtrl;

// Sets TZ for the test's duration; the conversions follow a changed TZ.
class ScopedTz {
 public:
  // The variable is held by the member, so the zone lasts as long as this object; an unnamed
  // temporary would give it up at once.
  explicit ScopedTz(const char* tz) : tz_("TZ", tz) {}

 private:
  zpc_test::ScopedEnvVar tz_;
};

TEST(DateTextTest, IsValidDate) {
  // 1900 is no leap year and 2000 is, because a century year counts only when 400 divides it. The
  // year 999 is refused even with its leading zero.
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {{u"20240229", true},  {u"20230229", false}, {u"19000229", false},
               {u"20000229", true},  {u"09991231", false}, {u"2024013", false},
               {u"2024-1-3", false}, {u"20241301", false}, {u"20240431", false},
               {u"20240100", false}, {u"99991231", true},  {u"202401011", false},
               {u"", false},         {u"2024\uff1101", false}};
  for (const auto& c : cases) EXPECT_EQ(IsValidDate(c.text) != 0, c.valid) << zpc_test::N(c.text);
  EXPECT_EQ(ValidDateOrEmpty(u"20230229"), u"");
  EXPECT_EQ(ValidDateOrEmpty(u"20240229"), u"20240229");
}

TEST(DateTextTest, DaysBetween) {
  // The result is the first date minus the second. From 28 February 2024 to 1 March is 2 days, as
  // the 29th lies between.
  EXPECT_EQ(DaysBetween(u"20240301", u"20240228"), 2);
  EXPECT_EQ(DaysBetween(u"20240228", u"20240301"), -2);
  EXPECT_EQ(DaysBetween(u"20240301", u"20240301"), 0);
  // An empty date gives 0, the same answer as two equal dates, so a caller who must tell them
  // apart has to check for empty first.
  EXPECT_EQ(DaysBetween(u"", u"20240301"), 0);
  EXPECT_EQ(DaysBetween(u"20240301", u""), 0);
  EXPECT_EQ(DaysBetween(u"20250101", u"20240101"), 366);
}

TEST(DateTextTest, PreviousDate) {
  // The day before 10000101 would fall in the year 999, which is not a valid date, so the answer
  // is empty, as it is for a text that is no date.
  const struct {
    const char16_t* date;
    const char16_t* before;
  } cases[] = {{u"20240620", u"20240619"}, {u"20240601", u"20240531"},
               {u"20240301", u"20240229"}, {u"20230301", u"20230228"},
               {u"21000301", u"21000228"}, {u"20000301", u"20000229"},
               {u"20250101", u"20241231"}, {u"10000101", u""},
               {u"20240230", u""},         {u"2024-06-20", u""}};
  for (const auto& c : cases) EXPECT_EQ(PreviousDate(c.date), c.before) << zpc_test::N(c.date);
}

TEST(DateTextTest, FormatAndParse) {
  SystemTime t = {};
  t.year = 7;
  t.month = 3;
  t.day = 9;
  EXPECT_EQ(FormatDate(t), u"00070309");
  const SystemTime p = ParseDate(u"20240131");
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 31);
  EXPECT_EQ(p.hour, 0);
  EXPECT_EQ(SystemTimeToSeconds(ParseDate(u"19700102")), 86400);
  // After 2038 the low 32 bits read as a negative number.
  EXPECT_LT(SystemTimeToSeconds(ParseDate(u"20400101")), 0);
}

TEST(ZTimeTest, RangeAndDefault) {
  ScopedTz tz("UTC0");
  zpc_test::HostFixture host;
  // The last second accepted as it is; one more, or a negative time, falls back to the default.
  host.env().SetNow(32535244798);
  EXPECT_EQ(ZTime().seconds(), 32535244798);
  host.env().SetNow(32535244799);
  EXPECT_EQ(ZTime().seconds(), 946684800);  // 2000-01-01 00:00 local (UTC here)
  host.env().SetNow(-1);
  EXPECT_EQ(ZTime().seconds(), 946684800);
  const SystemTime out = ToLocalSystemTime(ZTime(-5));
  EXPECT_EQ(out.year, 2000);
  EXPECT_EQ(out.day, 1);
  EXPECT_EQ(out.day_of_week, 0);
}

TEST(ZTimeTest, LocalTimeToSecondsClampsFields) {
  ScopedTz tz("UTC0");
  SystemTime t = {};
  t.year = 2023;
  t.month = 13;
  t.day = 15;
  t.hour = 24;
  t.minute = 60;
  t.second = 61;
  // Month 13 is January of the same year; out-of-range times become 0.
  EXPECT_EQ(LocalTimeToSeconds(t), 1673740800);  // 2023-01-15 00:00:00
  // A year out of range becomes 2000 and day 0 becomes 1, while month 2 is kept. The hour, minute
  // and second are still 24, 60 and 61 from above and again count as 0.
  t.year = 1899;
  t.month = 2;
  t.day = 0;
  EXPECT_EQ(LocalTimeToSeconds(t), 949363200);  // 2000-02-01
}

TEST(ZTimeTest, LocalBreakdownHonoursTz) {
  // In TZ the offset is what must be added to local time to reach UTC, so a zone east of it has a
  // minus sign.
  ScopedTz tz("XST-8");  // eight hours east of UTC
  // 19:00 plus eight hours is 27:00, that is 03:00 on the next day, which here also moves month
  // and year.
  const SystemTime t = ToLocalSystemTime(ZTime(1704067200 - 5 * 3600));  // 2023-12-31 19:00 UTC
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 3);
}

TEST(DataPathsTest, TodayFollowsUtcNotLocalDate) {
  ScopedTz tz("XST-8");
  zpc_test::HostFixture host;
  host.env().SetNow(1704067200 - 5 * 3600);  // local 2024-01-01 03:00, UTC 2023-12-31
  EXPECT_EQ(GetTodayUtcDate(), u"20231231");
  EXPECT_EQ(GetTodayRecordPath(), host.dir().upath() + u"/data/popctrl/rec/pcrec/20231231");
}

TEST(DataPathsTest, PathsBelowHostFolder) {
  zpc_test::HostFixture host;
  const std::u16string root = host.dir().upath();
  EXPECT_EQ(GetDataRoot(), root);
  EXPECT_EQ(GetPolicyPath(), root + u"/data/popctrl/cfg/pcctrl.dat");
  EXPECT_EQ(GetSwitchPolicyPath(), root + u"/data/popctrl/cfg/spctrl.dat");
  EXPECT_EQ(GetEventFilePath(), root + u"/data/popctrl/rec/pcevt.dat");
  // Cached: a moved executable is not noticed until the cache is reset.
  host.env().SetExecutablePath(u"/elsewhere/host");
  EXPECT_EQ(GetDataRoot(), root);
}

TEST(DataPathsTest, EmptyExecutablePathIsNotCached) {
  zpc_test::HostFixture host;
  // With no path the root is empty and the policy path starts at "/data". Keeping that result
  // would hide the real path set next.
  host.env().SetExecutablePath(u"");
  EXPECT_EQ(GetPolicyPath(), u"/data/popctrl/cfg/pcctrl.dat");
  host.env().SetExecutablePath(u"/opt/suite/bin/host");
  EXPECT_EQ(GetDataRoot(), u"/opt/suite/bin");
}

}  // namespace
