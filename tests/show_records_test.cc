#include "store/show_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing.h"
#include "store/data_paths.h"
#include "test_support.h"

namespace {

using namespace popCtrl;

constexpr int64_t kNoon = 1718884800;  // 2024-06-20 12:00:00 UTC

class ShowRecordsTest : public ::testing::Test {
 protected:
  ShowRecordsTest() { host_.env().SetNow(kNoon); }

  // The unscrambled text of today's file, as the model renders it.
  std::string TodayText() {
    ZIniEncrypt m;
    EXPECT_TRUE(m.Load(GetTodayRecordPath(), 0));
    return zpc_test::N(m.PlainText());
  }

  BOOL Show(int32_t category, const char16_t* pop) {
    TodayRecordUpdate update(&model_);
    RecordLastShownPop(model_, category, pop);
    return RecordShow(model_, category, pop);
  }

  // A day file's bytes for the plain text (zero units pass through).
  static std::string Scrambled(const std::string& plain) {
    std::string out = "\xEF\xBB\xBF";
    for (char c : plain) {
      const std::u16string one = ScrambleText(std::u16string(1, static_cast<char16_t>(c)));
      out.push_back(static_cast<char>(one[0]));
    }
    return out;
  }

  int LocalDay() {
    platform::CalendarTime c;
    platform::ToLocalCalendar(kNoon, &c);
    return c.day;
  }

  zpc_test::HostFixture host_;
  ZIniEncrypt model_;
};

TEST_F(ShowRecordsTest, FirstShowOfTheDay) {
  ASSERT_TRUE(Show(5, u"ABC"));
  EXPECT_EQ(TodayText(), "[5]\r\nc=1\r\nlsp=ABC\r\n[abc]\r\nc=1\r\n[com]\r\nc=1\r\nday=" +
                             std::to_string(LocalDay()) + "\r\nlsp=ABC\r\n");
  EXPECT_TRUE(zpc_test::Exists(zpc_test::N(GetDataRoot()) + "/data/popctrl/rec/pcrec/20240620"));
}

TEST_F(ShowRecordsTest, CountsAndSharedSections) {
  ASSERT_TRUE(Show(5, u"ABC"));
  ASSERT_TRUE(Show(5, u"abc"));  // the same pop section
  ASSERT_TRUE(Show(8, u"7"));    // a pop named 7 shares category 7's section
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryShowCount(model_, 5), 2);
  EXPECT_EQ(model_.GetInt(u"abc", u"c", 0), 2);
  EXPECT_EQ(model_.GetInt(u"com", u"c", 0), 3);
  EXPECT_EQ(GetCategoryShowCount(model_, 7), 1);
  EXPECT_EQ(GetCategoryLastShownPop(model_, 8), u"7");
  EXPECT_EQ(GetCategoryLastShownPop(model_, 9), u"null");
}

TEST_F(ShowRecordsTest, DisappearStampsTimesAndVc) {
  ASSERT_TRUE(Show(7, u"P"));
  host_.env().SetNow(kNoon + 30);
  ASSERT_TRUE(RecordDisappear(model_, 7, 0, u"P"));
  OpenTodayRecord(model_);
  for (const char16_t* section : {u"7", u"p", u"com"})
    EXPECT_EQ(model_.GetInt(section, u"lt", 0), kNoon + 30) << zpc_test::N(section);
  EXPECT_EQ(GetCategoryVc(model_, 7), 0);

  ASSERT_TRUE(RecordDisappear(model_, 7, 1, u"P"));
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryVc(model_, 7), 1);
  EXPECT_EQ(model_.GetInt(u"p", u"vc", 0), 1);
  EXPECT_EQ(model_.GetInt(u"com", u"vc", -1), -1);  // "com" has no vc
  EXPECT_FALSE(RecordDisappear(model_, 7, 0, nullptr));
}

TEST_F(ShowRecordsTest, TimesAfter2038AreWrittenNegative) {
  host_.env().SetNow(2200000000);
  ASSERT_TRUE(RecordDisappear(model_, 1, 0, u"P"));
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryLastTime(model_, 1), static_cast<int32_t>(2200000000u));
  EXPECT_LT(GetCategoryLastTime(model_, 1), 0);
}

TEST_F(ShowRecordsTest, RefusalCounts) {
  ASSERT_TRUE(RecordRefusal(model_, 3, 3, nullptr));
  ASSERT_TRUE(RecordRefusal(model_, 3, 3, nullptr));
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryRefusedCount(model_, 3), 2);
  EXPECT_EQ(GetCategoryBlockCount(model_, 3), 2);
  EXPECT_EQ(model_.GetInt(u"unknown", u"cns", 0), 2);
  EXPECT_EQ(model_.GetInt(u"null", u"avt", 0), 1);  // never more than 1

  // With a last shown pop the pop is blamed; the asked category is counted
  // apart from the blocking one.
  ASSERT_TRUE(Show(20, u"Shown"));
  ASSERT_TRUE(RecordRefusal(model_, 10, 20, u"Asked"));
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryBlockCount(model_, 20), 1);
  EXPECT_EQ(GetPopBlockCount(model_, u"shown"), 1);
  EXPECT_EQ(GetCategoryRefusedCount(model_, 10), 1);
  EXPECT_EQ(GetCategoryBlockCount(model_, 10), 0);
  EXPECT_EQ(model_.GetInt(u"asked", u"cns", 0), 1);
}

// An edited file's empty "lsp" must not become a section "[]", which would
// end parsing at the next load and lose the whole day.
TEST_F(ShowRecordsTest, RefusalWithEmptyLastShownPopKeepsTheDay) {
  {
    TodayRecordUpdate update(&model_);
    model_.SetInt(u"5", u"c", 4);
    model_.SetString(u"5", u"lsp", u"");
    model_.SetInt(u"com", u"c", 9);
    ASSERT_TRUE(model_.Save(model_.file_path()));
  }
  ASSERT_TRUE(RecordRefusal(model_, 5, 5, u"X"));
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryShowCount(model_, 5), 4);
  EXPECT_EQ(model_.GetInt(u"com", u"c", 0), 9);
  EXPECT_EQ(GetCategoryRefusedCount(model_, 5), 1);
  EXPECT_EQ(model_.GetInt(u"null", u"avt", 0), 1);
}

TEST_F(ShowRecordsTest, NewUtcDayStartsEmpty) {
  ASSERT_TRUE(Show(5, u"A"));
  ASSERT_TRUE(RecordDisappear(model_, 5, 0, u"A"));
  host_.env().SetNow(kNoon + 12 * 3600);  // the next UTC day
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryShowCount(model_, 5), 0);
  EXPECT_EQ(GetCategoryLastTime(model_, 5), 0);
  EXPECT_EQ(model_.file_path(), GetDataRoot() + u"/data/popctrl/rec/pcrec/20240621");
  // The old day's file stays.
  EXPECT_TRUE(zpc_test::Exists(zpc_test::N(GetDataRoot()) + "/data/popctrl/rec/pcrec/20240620"));
}

TEST(StorablePopNameTest, NamesThatReadBackAsThemselvesAndOnlyThose) {
  struct Case {
    std::u16string name;
    bool storable;
  };
  const Case cases[] = {
      {u"abc", true},
      {u"ABC", true},                       // sections fold case; lookups too
      {u"a b", true},
      {u"a\tb", true},
      {u"x=y", true},                        // '=' in a section line and in a value
      {u"[x]", true},
      {u"=x", true},
      {u"com", true},                        // shares the all-pops section, as meant
      {u"\u3042\U0001F600", true},
      {std::u16string(kMaxPopNameUnits, u'p'), true},
      {u"abc ", false},                      // "[abc ]" would come back as "abc"
      {u" abc", false},
      // Other white space stays in a section line (only its "lsp" value
      // comes back trimmed), in every locale.
      {u"abc\t", true},
      {u"\tabc", true},
      {u"abc\v", true},
      {u"abc\u00A0", true},
      {u"abc\u0085", true},
      {u"\u3000abc", true},
      {u"abc\u3000", true},
      {u"\t", true},
      {u"", false},
      {u"   ", false},
      {u"a\nb", false},
      {u"a\rb", false},
      {u"\xD800", false},                    // half a surrogate pair reads back as U+FFFD
      {std::u16string(kMaxPopNameUnits + 1, u'p'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsStorablePopName(c.name.c_str()), c.storable) << zpc_test::N(c.name);
  }
  EXPECT_FALSE(IsStorablePopName(nullptr));
}

TEST_F(ShowRecordsTest, UnstorableNamesWriteNothing) {
  for (const char16_t* name : {u"", u"abc ", u"a\nb"}) {
    EXPECT_FALSE(Show(5, name)) << zpc_test::N(name);
    EXPECT_FALSE(RecordDisappear(model_, 5, 1, name));
    EXPECT_FALSE(RecordRefusal(model_, 5, 5, name));
  }
  EXPECT_FALSE(Show(5, nullptr));
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryShowCount(model_, 5), 0);
  EXPECT_EQ(GetCategoryRefusedCount(model_, 5), 0);
}

// "abc " would be stored under "abc" and reloaded there, taking over the
// count of the pop "abc".
TEST_F(ShowRecordsTest, NameWithATrailingBlankLeavesItsNeighbourAlone) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Show(5, u"abc"));
  EXPECT_FALSE(Show(5, u"abc "));
  OpenTodayRecord(model_);
  EXPECT_EQ(model_.GetInt(u"abc", u"c", 0), 3);
}

// "abc\t" has a section of its own, apart from "abc"; only its "lsp" value
// comes back trimmed, so a refusal that blames the category's last shown pop
// counts "avt" under "abc".
TEST_F(ShowRecordsTest, NameEndingInATabIsCountedInItsOwnSection) {
  ASSERT_TRUE(Show(5, u"abc"));
  ASSERT_TRUE(Show(5, u"abc\t"));
  ASSERT_TRUE(Show(5, u"abc\t"));
  ASSERT_TRUE(RecordRefusal(model_, 6, 5, u"abc\t"));
  OpenTodayRecord(model_);
  EXPECT_EQ(model_.GetInt(u"abc\t", u"c", 0), 2);
  EXPECT_EQ(model_.GetInt(u"abc", u"c", 0), 1);
  EXPECT_EQ(model_.GetInt(u"abc\t", u"cns", 0), 1);
  EXPECT_EQ(GetCategoryLastShownPop(model_, 5), u"abc");
  EXPECT_EQ(GetPopBlockCount(model_, u"abc"), 1);
  EXPECT_EQ(GetPopBlockCount(model_, u"abc\t"), 0);
}

TEST_F(ShowRecordsTest, OverlongNameIsRefusedAndTheDayGoesOnCounting) {
  const std::u16string huge(800000, u'x');
  EXPECT_FALSE(Show(5, huge.c_str()));
  ASSERT_TRUE(Show(5, u"A"));
  ASSERT_TRUE(Show(5, u"A"));
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryShowCount(model_, 5), 2);
  EXPECT_LT(zpc_test::ReadBytes(zpc_test::N(GetTodayRecordPath())).size(), 1024u);
}

// A day file the module could not use whole is kept aside under its name and
// the time, and the day goes on from what was read before the bad line
// (from an empty file when the file is over the load limit and was not read
// at all) instead of losing the records or refusing every write until
// midnight.
TEST_F(ShowRecordsTest, UnusableDayFileIsSetAsideAndTheDayGoesOn) {
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
    int32_t count;  // "c" of category 5 after one more show
    bool new_day;   // the day goes on from an empty file, stamped with "day"
  };
  const Case cases[] = {
      {"a junk line", Scrambled("[5]\r\nc=1\r\njunk\r\n[6]\r\nc=9\r\n"),
       "reading stopped at line 3", 2, false},
      {"a zero byte", Scrambled(std::string("[5]\nc=1\n\0[6]\nc=9\n", 17)),
       "reading stopped at line 3", 2, false},
      {"a junk first line", Scrambled("[5]\njunk\nc=1\n"), "reading stopped at line 2", 1, true},
      {"over the load limit", Scrambled("[5]\nc=1\n") + std::string(2097153, ' '),
       "over 2097152 bytes", 1, true},
  };
  const std::string path = zpc_test::N(GetTodayRecordPath());
  const std::string aside = path + ".bad-20240620120000";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove(aside, ec);
    zpc_test::WriteBytes(path, c.text);
    OpenTodayRecord(model_);  // reading paths see what they see, and move nothing
    EXPECT_EQ(zpc_test::ReadBytes(path), c.text);
    zpc_test::NoticeRecorder recorder;
    ASSERT_TRUE(Show(5, u"A"));
    EXPECT_EQ(zpc_test::ReadBytes(aside), c.text) << "kept, byte for byte";
    OpenTodayRecord(model_);
    EXPECT_EQ(GetCategoryShowCount(model_, 5), c.count);
    EXPECT_EQ(GetCategoryShowCount(model_, 6), 0) << "what followed the bad line";
    EXPECT_EQ(model_.GetInt(u"com", u"day", 0), c.new_day ? LocalDay() : 0);
    EXPECT_EQ(recorder.notices(),
              std::vector<std::string>{"[Environment]:File Set Aside! [file]:" + path +
                                       " [moved to]:" + aside + " [reason]:" + c.reason});
  }
  // A second one within the same second does not take the first one's name.
  zpc_test::WriteBytes(path, Scrambled("[5]\njunk\n"));
  ASSERT_TRUE(Show(5, u"A"));
  EXPECT_EQ(zpc_test::ReadBytes(aside + "-1"), Scrambled("[5]\njunk\n"));
}

// When what was read before the bad line cannot be saved as the new file,
// the damaged file goes back in place: readers would take no file at all for
// a day without records.
TEST_F(ShowRecordsTest, DamagedDayFileStaysWhenItsReadPartCannotBeSaved) {
  const std::string path = zpc_test::N(GetTodayRecordPath());
  const std::string damaged = Scrambled("[5]\r\nc=1\r\njunk\r\n");
  zpc_test::WriteBytes(path, damaged);
  BOOL shown;
  {
    platform::FaultInjectingEnv failing(&host_.env());
    platform::FaultInjectingEnv::Fault saves_of_today;  // every one, and only those
    saves_of_today.path = GetTodayRecordPath();
    failing.Inject(platform::FaultInjectingEnv::Call::kWriteFileAtomic, saves_of_today);
    const platform::ScopedEnv installed(&failing);
    shown = Show(5, u"A");
  }
  EXPECT_FALSE(shown);
  EXPECT_EQ(zpc_test::ReadBytes(path), damaged);
  EXPECT_FALSE(zpc_test::Exists(path + ".bad-20240620120000"));
  ASSERT_TRUE(Show(5, u"A")) << "the next write tries again";
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryShowCount(model_, 5), 2);
}

TEST_F(ShowRecordsTest, DayFileThatCannotBeReadIsLeftUntouched) {
  const std::string path = zpc_test::N(GetTodayRecordPath());
  std::filesystem::create_directories(path);  // a folder where the file should be
  EXPECT_FALSE(Show(5, u"A"));
  EXPECT_FALSE(RecordDisappear(model_, 5, 0, u"A"));
  EXPECT_FALSE(RecordRefusal(model_, 5, 5, u"A"));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_FALSE(zpc_test::Exists(path + ".bad-20240620120000"));
}

// Another process that holds the day file's lock (another user holding a
// readable lock file, or a process stopped inside a write) holds up no
// write for longer than the bound; the write is skipped as a failed one.
TEST_F(ShowRecordsTest, WritesWaitForAHeldLockOnlySoLong) {
  ASSERT_TRUE(Show(5, u"A"));
  const std::string path = zpc_test::N(GetTodayRecordPath());
  {
    zpc_test::LockHolder holder(path);
    ASSERT_TRUE(holder.holding());
    zpc_test::NoticeRecorder recorder;
    const int64_t start = zpc_test::MonotonicMs();
    EXPECT_FALSE(Show(5, u"A"));
    EXPECT_FALSE(RecordDisappear(model_, 5, 0, u"A"));
    EXPECT_FALSE(RecordRefusal(model_, 5, 5, u"A"));
    EXPECT_LT(zpc_test::MonotonicMs() - start, 20 * 3 * static_cast<int64_t>(platform::kLockWaitMilliseconds));
    const std::string line = "[Environment]:Lock Wait Timed Out! [lock]:" + path +
                             ".lock [waited_ms]:250 [write]:skipped";
    EXPECT_EQ(recorder.notices(), std::vector<std::string>(3, line));
  }
  ASSERT_TRUE(Show(5, u"A")) << "counting resumes once the holder has gone";
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryShowCount(model_, 5), 2);
}

// A holder that keeps the lock but makes it look as if it went from hand to
// hand is waited for up to the overall cap, and no longer.
TEST_F(ShowRecordsTest, LockThatOnlySeemsToChangeHandsIsWaitedForUpToTheCap) {
  ASSERT_TRUE(Show(5, u"A"));
  const std::string path = zpc_test::N(GetTodayRecordPath());
  zpc_test::LockHolder holder(path, zpc_test::LockHolder::Handovers::kFaked);
  ASSERT_TRUE(holder.holding());
  zpc_test::NoticeRecorder recorder;
  const int64_t start = zpc_test::MonotonicMs();
  EXPECT_FALSE(Show(5, u"A"));
  const int64_t waited = zpc_test::MonotonicMs() - start;
  EXPECT_GE(waited, platform::kLockQueueMilliseconds - 10) << "not given up at the holder bound";
  EXPECT_LT(waited, 20 * static_cast<int64_t>(platform::kLockQueueMilliseconds));
  EXPECT_EQ(recorder.notices(),
            std::vector<std::string>{"[Environment]:Lock Wait Timed Out! [lock]:" + path +
                                     ".lock [waited_ms]:3000 [write]:skipped"});
}

// Each child records 200 shows of the same pop on the same day.
ZPC_CHILD(record_shows) {
  zpc_test::HostFixture host;
  host.env().SetExecutablePath(zpc_test::U(args.at(0)));
  ResetDataRoot();
  host.env().SetNow(kNoon);
  ZIniEncrypt model;
  for (int i = 0; i < 200; ++i) {
    // A lock that another child held past the bound makes a show fail as a
    // whole (nothing is written); it is tried again, as a host may.
    bool counted = false;
    for (int attempt = 0; attempt < 40 && !counted; ++attempt) {
      TodayRecordUpdate update(&model);
      RecordLastShownPop(model, 9, u"Shared");
      counted = RecordShow(model, 9, u"Shared");
    }
    if (!counted) return 1;
  }
  return 0;
}

TEST_F(ShowRecordsTest, EightProcessesLoseNoCount) {
  const std::string exe = zpc_test::N(GetDataRoot()) + "/host.bin";
  std::vector<platform::ChildProcess> children;
  for (int i = 0; i < 8; ++i) children.push_back(zpc_test::StartChild("record_shows", {exe}));
  for (auto& child : children) EXPECT_EQ(platform::WaitProcess(child), 0);
  OpenTodayRecord(model_);
  EXPECT_EQ(GetCategoryShowCount(model_, 9), 1600);
  EXPECT_EQ(model_.GetInt(u"shared", u"c", 0), 1600);
  EXPECT_EQ(model_.GetInt(u"com", u"c", 0), 1600);
}

}  // namespace
