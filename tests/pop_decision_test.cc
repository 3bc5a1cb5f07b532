// The decision and the bookkeeping end to end: pop-control objects over real
// files in a temporary host folder, named events in a private session folder,
// a controlled clock, and real processes for what crosses processes.
#include "engine/pop_decision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "diag/decision_log_testing.h"
#include "frame/pop_control.h"
#include "platform/named_event.h"
#include "pop_fixture.h"
#include "store/data_paths.h"
#include "store/pop_event_manager.h"
#include "store/show_records.h"
#include "test_support.h"

namespace {

using namespace popCtrl;

constexpr int64_t kNow = zpc_test::kPopNow;  // 2024-06-20 12:00:00 UTC

using zpc_test::NewPopControl;
using zpc_test::SessionDir;

class PopDecisionTest : public ::testing::Test {
 protected:
  PopDecisionTest() {
    host_.env().SetNow(kNow);
    ResetDecisionLogForTesting();
    SetLogEnabledForTesting(true);
    pop_ = NewPopControl();
  }
  ~PopDecisionTest() override {
    pop_->Release();
    ResetDecisionLogForTesting();
  }

  void WritePolicy(const std::string& pcctrl, const std::string& spctrl = "") {
    zpc_test::WriteBytes(zpc_test::N(GetPolicyPath()), pcctrl);
    zpc_test::WriteBytes(zpc_test::N(GetSwitchPolicyPath()), spctrl);
  }

  // Writes today's day file with these records.
  void WriteRecords(const std::string& text) {
    ZIniEncrypt m;
    m.ParsePlainText(zpc_test::U(text));  // plain text in, scrambled file out
    std::filesystem::create_directories(zpc_test::N(GetDataRoot()) + "/data/popctrl/rec/pcrec");
    ASSERT_TRUE(m.Save(GetTodayRecordPath()));
  }

  int32_t Record(const char16_t* section, const char16_t* key) {
    ZIniEncrypt m;
    EXPECT_TRUE(m.Load(GetTodayRecordPath(), 0));
    return m.GetInt(section, key, 0);
  }

  // The log's lines without their time and thread prefix, and without the
  // user-quality detector's lines (quality_gate_test.cc checks those).
  std::vector<std::string> LogLines() {
    return zpc_test::WithoutDetectorLines(zpc_test::DecisionLogLines(host_.dir()));
  }

  zpc_test::HostFixture host_;
  zpc_test::QualitySandbox quality_{host_};
  SessionDir session_;
  IPopControl2* pop_ = nullptr;
};

TEST_F(PopDecisionTest, DefaultsAllowWithOneLine) {
  EXPECT_EQ(pop_->CanShow(7, ZPC_TEXT("P")), 1);
  EXPECT_EQ(pop_->CanShow(7, nullptr), 1);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Pop Can Show! [category]:7 [popname]:P",
                                                  "Pop Can Show! [category]:7 [popname]:"}));
  EXPECT_EQ(Record(u"7", u"cns"), 0);  // nothing recorded for an allowed pop
}

TEST_F(PopDecisionTest, CanShowStopsAtFirstRefusalWhileCanShowExRunsAll) {
  WritePolicy("[7]\ns=0\n");
  IPopControl2* other = NewPopControl();
  ASSERT_EQ(other->SetPopShowed(7, ZPC_TEXT("Q")), 1);  // the event is live
  const size_t before = LogLines().size();

  EXPECT_EQ(pop_->CanShow(7, ZPC_TEXT("P")), 0);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_EQ(lines.back(), "[Filter Reason]:Event is Set! [category]:7 [popname]:P");

  int32_t reasons = 0;
  EXPECT_EQ(pop_->CanShowEx(7, ZPC_TEXT("P"), &reasons), 0);
  EXPECT_EQ(reasons, 3);
  lines = LogLines();
  ASSERT_EQ(lines.size(), before + 3);
  EXPECT_EQ(lines[before + 1], "[Filter Reason]:Event is Set! [category]:7 [popname]:P");
  EXPECT_EQ(lines[before + 2], "[Filter Reason]:Switch Off! [category]:7 [popname]:P");

  // Bits are added to what the word holds, not or-ed into it.
  WritePolicy("");
  reasons = 1;
  EXPECT_EQ(pop_->CanShowEx(7, ZPC_TEXT("P"), &reasons), 0);
  EXPECT_EQ(reasons, 2);
  other->Release();
}

TEST_F(PopDecisionTest, SwitchesOfPopAndAllPops) {
  WritePolicy("", "[Off]\ns=0\n");
  EXPECT_EQ(pop_->CanShow(1, ZPC_TEXT("OFF")), 0);
  EXPECT_EQ(pop_->CanShow(1, ZPC_TEXT("on")), 1);
  EXPECT_EQ(pop_->CanShow(1, nullptr), 1);
  WritePolicy("", "[com]\ns=0\n");
  EXPECT_EQ(pop_->CanShow(1, nullptr), 0);
  EXPECT_EQ(LogLines().back(), "[Filter Reason]:Switch Off! [category]:1 [popname]:");
}

TEST_F(PopDecisionTest, ShowLimits) {
  WritePolicy("[5]\nc=3\n", "[P]\nc=2\n[com]\nc=10\n");
  WriteRecords("[5]\nc=2\n");
  EXPECT_EQ(pop_->CanShow(5, nullptr), 1);
  WriteRecords("[5]\nc=3\n");
  EXPECT_EQ(pop_->CanShow(5, nullptr), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:Category Show Times error! [showed_times]:3 [limit_times]:3 "
            "[category]:5 [popname]:");
  WriteRecords("[p]\nc=2\n");
  EXPECT_EQ(pop_->CanShow(6, ZPC_TEXT("P")), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:SinglePop Show Times error! [showed_times]:2 [limit_times]:2 "
            "[category]:6 [popname]:P");
  WriteRecords("[com]\nc=10\n");
  int32_t reasons = 0;
  EXPECT_EQ(pop_->CanShowEx(6, ZPC_TEXT("Q"), &reasons), 0);
  EXPECT_EQ(reasons, 4);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:All Pop Show Times error! [showed_times]:10 [limit_times]:10 "
            "[category]:6 [popname]:Q");
  WritePolicy("[5]\nc=-1\n");
  WriteRecords("[5]\nc=100000\n");
  EXPECT_EQ(pop_->CanShow(5, nullptr), 1);
}

TEST_F(PopDecisionTest, IntervalBoundaries) {
  WritePolicy("[5]\ni=5\n[6]\ni=0\n", "[P]\ni=2\n");
  WriteRecords("[5]\nlt=" + std::to_string(kNow - 299) + "\n");
  EXPECT_EQ(pop_->CanShow(5, nullptr), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:Category Show Interval error! [min_interval]:5 "
            "[current_interval]:4 [category]:5 [popname]:");
  int32_t reasons = 0;
  EXPECT_EQ(pop_->CanShowEx(5, nullptr, &reasons), 1);  // no interval filter there
  EXPECT_EQ(reasons, 0);
  WriteRecords("[5]\nlt=" + std::to_string(kNow - 300) + "\n");
  EXPECT_EQ(pop_->CanShow(5, nullptr), 1);

  // A last time ahead of the clock refuses whatever the minimum.
  WriteRecords("[6]\nlt=" + std::to_string(kNow + 10) + "\n");
  EXPECT_EQ(pop_->CanShow(6, nullptr), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:Category Show Interval error! [min_interval]:0 "
            "[current_interval]:0 [category]:6 [popname]:");

  WriteRecords("[p]\nlt=" + std::to_string(kNow - 119) + "\n");
  EXPECT_EQ(pop_->CanShow(6, ZPC_TEXT("P")), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:SinglePop Show Interval error! [min_interval]:2 "
            "[current_interval]:1 [category]:6 [popname]:P");
  host_.env().Advance(1);
  EXPECT_EQ(pop_->CanShow(6, ZPC_TEXT("P")), 1);
}

TEST_F(PopDecisionTest, PopNamedLikeACategorySharesItsSection) {
  WritePolicy("", "[5]\nc=1\n");
  WriteRecords("[5]\nc=1\n");  // written as category 5's count
  EXPECT_EQ(pop_->CanShow(9, ZPC_TEXT("5")), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:SinglePop Show Times error! [showed_times]:1 [limit_times]:1 "
            "[category]:9 [popname]:5");
}

TEST_F(PopDecisionTest, RefusalsAreCounted) {
  WritePolicy("[4]\ns=0\n");
  EXPECT_EQ(pop_->CanShow(4, nullptr), 0);
  EXPECT_EQ(pop_->CanShow(4, ZPC_TEXT("Named")), 0);
  EXPECT_EQ(Record(u"4", u"cns"), 2);
  EXPECT_EQ(Record(u"4", u"avt"), 2);
  EXPECT_EQ(Record(u"unknown", u"cns"), 1);
  EXPECT_EQ(Record(u"named", u"cns"), 1);
  EXPECT_EQ(Record(u"null", u"avt"), 1);
  // The refusal wrote no further log line.
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(PopDecisionTest, ShowAndDisappearCycle) {
  ASSERT_EQ(pop_->SetPopShowed(7, ZPC_TEXT("P")), 1);
  host_.env().Advance(42);
  ASSERT_EQ(pop_->SetPopDisappeared(0, 7, ZPC_TEXT("P")), 1);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Set Pop Showed! [ret]:1 [category]:7 [popname]:P",
                            "Set Pop Disappeared! [ret]:1 [category]:7 [popname]:P"}));
  for (const char16_t* section : {u"7", u"p", u"com"}) {
    EXPECT_EQ(Record(section, u"c"), 1) << zpc_test::N(section);
    EXPECT_EQ(Record(section, u"lt"), kNow + 42) << zpc_test::N(section);
  }
  // A second disappearance, or one this object never announced, does nothing.
  EXPECT_EQ(pop_->SetPopDisappeared(1, 7, ZPC_TEXT("P")), 0);
  EXPECT_EQ(pop_->SetPopDisappeared(1, 7, ZPC_TEXT("p")), 0);  // shown pops match case
  EXPECT_EQ(LogLines().back(), "Set Pop Disappeared! [ret]:0 [category]:7 [popname]:p");
  EXPECT_EQ(Record(u"7", u"vc"), 0);

  // Shown twice, gone once; the vc flag counts category and pop.
  ASSERT_EQ(pop_->SetPopShowed(7, ZPC_TEXT("P")), 1);
  ASSERT_EQ(pop_->SetPopShowed(7, ZPC_TEXT("P")), 1);
  EXPECT_EQ(pop_->CanShow(7, ZPC_TEXT("P")), 0);  // its own announcement blocks it
  ASSERT_EQ(pop_->SetPopDisappeared(1, 7, ZPC_TEXT("P")), 1);
  EXPECT_EQ(pop_->SetPopDisappeared(1, 7, ZPC_TEXT("P")), 0);
  EXPECT_EQ(Record(u"7", u"c"), 3);
  EXPECT_EQ(Record(u"7", u"vc"), 1);
  EXPECT_EQ(Record(u"p", u"vc"), 1);
  EXPECT_EQ(Record(u"com", u"vc"), 0);
}

TEST_F(PopDecisionTest, UnstorableNamesTouchNothing) {
  for (const char16_t* name : {u"", u"  ", u"a\r\nb", u"\n[forged] x"}) {
    int32_t reasons = 0;
    EXPECT_EQ(pop_->CanShow(3, zpc_test::Wide(name)), 0);
    EXPECT_EQ(pop_->CanShowEx(3, zpc_test::Wide(name), &reasons), 0);
    EXPECT_EQ(reasons, 0);
    EXPECT_EQ(pop_->SetPopShowed(3, zpc_test::Wide(name)), 0);
    EXPECT_EQ(pop_->SetPopDisappeared(0, 3, zpc_test::Wide(name)), 0);
  }
  EXPECT_FALSE(zpc_test::Exists(host_.dir().Join("data")));
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 16u);  // one line per call, none split
  EXPECT_EQ(lines[12], "[Filter Reason]:Invalid Pop Name! [category]:3 [popname]:\\n[forged] x");
}

// A name with a tab at its end has a record section of its own: the pop
// can be shown, and its shows count against its own limit.
TEST_F(PopDecisionTest, NameEndingInATabIsShownAndCounted) {
  WritePolicy("", "[abc\t]\nc=1\n");
  EXPECT_EQ(pop_->CanShow(5, ZPC_TEXT("abc\t")), 1);
  ASSERT_EQ(pop_->SetPopShowed(5, ZPC_TEXT("abc\t")), 1);
  ASSERT_EQ(pop_->SetPopDisappeared(0, 5, ZPC_TEXT("abc\t")), 1);
  host_.env().Advance(120);
  EXPECT_EQ(pop_->CanShow(5, ZPC_TEXT("abc")), 1) << "another pop";
  EXPECT_EQ(pop_->CanShow(5, ZPC_TEXT("abc\t")), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:SinglePop Show Times error! [showed_times]:1 [limit_times]:1 "
            "[category]:5 [popname]:abc\\t");
  EXPECT_EQ(Record(u"abc\t", u"c"), 1);
}

// One pop name of 800,000 units once made a 7 MB day file that no later
// load read, so no limit held for the rest of the UTC day.
TEST_F(PopDecisionTest, OverlongNameIsRefusedAndLimitsStillHold) {
  WritePolicy("[7]\nc=2\n");
  const std::u16string huge(800000, u'x');
  EXPECT_EQ(pop_->CanShow(7, zpc_test::Wide(huge)), 0);
  EXPECT_EQ(pop_->SetPopShowed(7, zpc_test::Wide(huge)), 0);
  ASSERT_EQ(pop_->SetPopShowed(7, ZPC_TEXT("P")), 1);
  ASSERT_EQ(pop_->SetPopDisappeared(0, 7, ZPC_TEXT("P")), 1);
  host_.env().Advance(120);
  ASSERT_EQ(pop_->SetPopShowed(7, ZPC_TEXT("P")), 1);
  ASSERT_EQ(pop_->SetPopDisappeared(0, 7, ZPC_TEXT("P")), 1);
  host_.env().Advance(120);
  EXPECT_EQ(pop_->CanShow(7, ZPC_TEXT("Q")), 0) << "the daily limit of 2 holds";
  EXPECT_EQ(Record(u"7", u"c"), 2);
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[Filter Reason]:Invalid Pop Name! [category]:7 [popname]:" +
                          std::string(1024, 'x') + "... [popname_units]:800000");
}

// A day file cut short by a junk line: the first write sets it aside and
// the new file starts from what was read before that line, so the day's
// limit goes on holding (a new file from nothing let the next call through).
TEST_F(PopDecisionTest, LimitHoldsAfterAJunkLineInTheDayFile) {
  WritePolicy("[7]\nc=2\n");
  WriteRecords("[7]\nc=2\n");
  const std::string day = zpc_test::N(GetTodayRecordPath());
  const std::string damaged =
      zpc_test::ReadBytes(day) + zpc_test::N(ScrambleText(u"junk\r\n[8]\r\nc=9\r\n"));
  zpc_test::WriteBytes(day, damaged);
  for (int call = 1; call <= 3; ++call) EXPECT_EQ(pop_->CanShow(7, ZPC_TEXT("P")), 0) << call;
  EXPECT_EQ(zpc_test::ReadBytes(day + ".bad-20240620120000"), damaged);
  EXPECT_EQ(Record(u"7", u"c"), 2);
  EXPECT_EQ(Record(u"7", u"cns"), 3);
  EXPECT_EQ(Record(u"8", u"c"), 0);
}

// Another process holding the day file's lock (another user with a
// readable lock file, a process stopped mid-write) holds no call up for
// longer than the bound; each write it keeps out is skipped, as a write to a
// file that cannot be written, and logged with the lock's name.
TEST_F(PopDecisionTest, HeldDayFileLockSkipsWritesWithinTheBound) {
  WritePolicy("[5]\ns=0\n");
  ASSERT_EQ(pop_->SetPopShowed(7, ZPC_TEXT("P")), 1);
  const std::string day = zpc_test::N(GetTodayRecordPath());
  const std::string timed_out =
      "[Environment]:Lock Wait Timed Out! [lock]:" + day + ".lock [waited_ms]:250 [write]:skipped";
  {
    zpc_test::LockHolder holder(day);
    ASSERT_TRUE(holder.holding());
    ResetDecisionLogForTesting();
    std::filesystem::remove(host_.dir().Join("popcontrol.log"));
    SetLogEnabledForTesting(true);
    const int64_t start = zpc_test::MonotonicMs();
    EXPECT_EQ(pop_->CanShow(5, ZPC_TEXT("Q")), 0);               // the refusal count is skipped
    EXPECT_EQ(pop_->SetPopDisappeared(0, 7, ZPC_TEXT("P")), 0);  // withdrawn, not stamped
    EXPECT_EQ(pop_->SetPopShowed(7, ZPC_TEXT("P")), 0);          // announced, not counted
    EXPECT_LT(zpc_test::MonotonicMs() - start, 20 * 3 * int64_t{platform::kLockWaitMilliseconds});
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "[Filter Reason]:Switch Off! [category]:5 [popname]:Q", timed_out,
                              timed_out, "Set Pop Disappeared! [ret]:0 [category]:7 [popname]:P",
                              timed_out, "Set Pop Showed! [ret]:0 [category]:7 [popname]:P"}));
  }
  EXPECT_EQ(Record(u"7", u"c"), 1);
  EXPECT_EQ(Record(u"5", u"cns"), 0);
  EXPECT_EQ(Record(u"7", u"lt"), 0);
  EXPECT_EQ(pop_->CanShow(5, ZPC_TEXT("Q")), 0);
  EXPECT_EQ(Record(u"5", u"cns"), 1) << "counting resumes once the holder has gone";
}

TEST_F(PopDecisionTest, DataRootSettingMovesEveryDataFile) {
  zpc_test::TempDir root;
  host_.env().SetVariable("ZPOPCTRL_DATA_ROOT", root.upath() + u"/");
  ResetDataRoot();
  EXPECT_EQ(GetDataRoot(), root.upath());
  zpc_test::WriteBytes(root.Join("data/popctrl/cfg/pcctrl.dat"), "[7]\ns=0\n");
  EXPECT_EQ(pop_->CanShow(7, ZPC_TEXT("P")), 0) << "the policy is read there";
  ASSERT_EQ(pop_->SetPopShowed(8, ZPC_TEXT("P")), 1);
  EXPECT_TRUE(zpc_test::Exists(root.Join("data/popctrl/rec/pcrec/20240620")));
  EXPECT_TRUE(zpc_test::Exists(root.Join("data/popctrl/rec/pcevt.dat")));
  EXPECT_FALSE(zpc_test::Exists(host_.dir().Join("data")));

  // Only an absolute path counts: a relative one would follow the current
  // directory around.
  host_.env().SetVariable("ZPOPCTRL_DATA_ROOT", u"data-here");
  ResetDataRoot();
  EXPECT_EQ(GetDataRoot(), host_.dir().upath());
}

// A data root the host cannot write: a folder where a file is. Every record
// write fails; the first of the process says where and why, once.
ZPC_CHILD(unwritable_data_root) {
  zpc_test::HostFixture host;
  host.env().SetNow(kNow);
  zpc_test::WriteBytes(host.dir().Join("data"), "a file, not a folder");
  ResetDataRoot();
  SetLogEnabledForTesting(true);
  IPopControl2* pop = NewPopControl();
  const bool failed = pop->SetPopShowed(7, ZPC_TEXT("P")) == 0 &&
                      pop->SetPopShowed(7, ZPC_TEXT("P")) == 0 &&
                      pop->CanShow(7, ZPC_TEXT("P")) == 0;
  pop->Release();
  if (!failed) return 1;
  const std::string expected = "[Environment]:Record Write Failed! [file]:" + host.dir().path() +
                               "/data/popctrl/rec/pcevt.dat [reason]:folder " + host.dir().path() +
                               "/data/popctrl/rec: not found, or a file on the way [later failures]:not logged";
  int found = 0;
  for (const std::string& line : zpc_test::DecisionLogLines(host.dir())) {
    if (line.rfind("[Environment]", 0) != 0) continue;
    if (line != expected) {
      std::fprintf(stderr, "unexpected: %s\n", line.c_str());
      return 2;
    }
    ++found;
  }
  return found == 1 ? 0 : 3;
}

TEST_F(PopDecisionTest, FirstFailedRecordWriteIsLoggedOnce) {
  EXPECT_EQ(zpc_test::RunChild("unwritable_data_root", {}), 0);
}

// A category no other test uses: these events live in the session's
// default place, which other processes of the user share.
constexpr int32_t kRelativeCategory = 918273;

// Child "relative_folders_host": args current folder, ready file, stop file.
// A host with relative ZPOPCTRL_DATA_ROOT and ZPOPCTRL_SESSION_DIR (the
// parent's) started in that folder: it shows a pop, says so, and withdraws
// it when told. Both values are ignored with one log line each.
ZPC_CHILD(relative_folders_host) {
  zpc_test::HostFixture host;
  zpc_test::QualitySandbox quality(host);
  host.env().SetNow(kNow);
  host.env().SetVariable(platform::kDataRootVariable, u"relative-root");
  ResetDataRoot();
  SetLogEnabledForTesting(true);
  if (host.env().SetWorkingDirectory(zpc_test::U(args.at(0))) != platform::Status::kOk) return 1;
  IPopControl2* pop = NewPopControl();
  int failed = pop->SetPopShowed(kRelativeCategory, ZPC_TEXT("P")) == 1 ? 0 : 2;
  if (failed == 0) {
    zpc_test::WriteBytes(args.at(1), "ready");
    if (!zpc_test::WaitForFile(args.at(2))) failed = 3;
  }
  pop->CanShow(kRelativeCategory, ZPC_TEXT("P"));  // the variables are read again
  pop->SetPopDisappeared(0, kRelativeCategory, ZPC_TEXT("P"));
  pop->Release();
  if (failed != 0) return failed;
  if (!zpc_test::Exists(host.dir().Join("data/popctrl/rec/pcevt.dat"))) return 4;
  std::map<std::string, int> lines;
  for (const std::string& line : zpc_test::DecisionLogLines(host.dir()))
    if (line.rfind("[Environment]:Relative Folder Ignored! ", 0) == 0) ++lines[line];
  const std::map<std::string, int> expected = {
      {"[Environment]:Relative Folder Ignored! [variable]:ZPOPCTRL_DATA_ROOT [value]:relative-root",
       1},
      {"[Environment]:Relative Folder Ignored! [variable]:ZPOPCTRL_SESSION_DIR "
       "[value]:relative-session",
       1}};
  return lines == expected ? 0 : 5;
}

// Relative folder variables would follow each host's current folder, so
// hosts started from different folders would neither share events nor
// records. They are ignored: this process, started elsewhere, sees the
// child's announcement, and nothing is made below the child's folder.
TEST(PopFolderVariablesTest, RelativeValuesAreIgnoredWithOneLineEach) {
  zpc_test::TempDir here, signals;
  const zpc_test::ScopedEnvVar session("ZPOPCTRL_SESSION_DIR", "relative-session");
  const platform::ChildProcess child = zpc_test::StartChild(
      "relative_folders_host", {here.path(), signals.Join("ready"), signals.Join("stop")});
  const bool ready = zpc_test::WaitForFile(signals.Join("ready"));
  const platform::EventPeek seen =
      platform::PeekNamedEvent(PopEventManager::FormatEventName(kRelativeCategory));
  zpc_test::WriteBytes(signals.Join("stop"), "stop");
  EXPECT_EQ(platform::WaitProcess(child), 0);
  ASSERT_TRUE(ready);
  EXPECT_EQ(seen, platform::EventPeek::kSignalled);
  EXPECT_TRUE(std::filesystem::is_empty(here.path()));
  EXPECT_FALSE(zpc_test::Exists("relative-session"));
}

// Child "rewrite_in_place": args source, target. Writes the source's bytes
// over the target in place, as an editor or another host does, and puts the
// target's modification time back to what it was to the nanosecond.
ZPC_CHILD(rewrite_in_place) {
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(args.at(1));
  zpc_test::WriteBytes(args.at(1), zpc_test::ReadBytes(args.at(0)));
  std::filesystem::last_write_time(args.at(1), time);
  return 0;
}

// Every file a decision reads is read again at each decision: one that
// another process rewrote to the same size within the same time stamp is
// obeyed by the next call, however often the old bytes were read before.
TEST_F(PopDecisionTest, FileRewrittenAtTheSameSizeAndTimeIsObeyedByTheNextCall) {
  struct Case {
    const char* what;
    std::string pcctrl, spctrl, records;  // before; records as plain text
    int file;                             // the file rewritten: 0 pcctrl, 1 spctrl, 2 records
    std::string after;                    // its new text, the same size
    BOOL before_result, after_result;
  };
  const std::string kEightAMinuteAgo = "[8]\nlt=" + std::to_string(kNow - 60) + "\n";
  const Case cases[] = {
      {"category switched off", "[7]\ns=1\n", "", "", 0, "[7]\ns=0\n", 1, 0},
      {"category switched on", "[7]\ns=0\n", "", "", 0, "[7]\ns=1\n", 0, 1},
      {"all-pops limit", "", "[com]\nc=9\n", "", 1, "[com]\nc=0\n", 1, 0},
      {"pop switch", "", "[p]\ns=1\n", "", 1, "[p]\ns=0\n", 1, 0},
      {"dependent named", "[7]\nd=10\n[8]\ni=9\n", "[com]\ncheckhq=0\n", kEightAMinuteAgo, 0,
       "[7]\nd=08\n[8]\ni=9\n", 1, 0},
      {"dependent's interval", "[7]\nd=8\n[8]\ni=0\n", "[com]\ncheckhq=0\n", kEightAMinuteAgo, 0,
       "[7]\nd=8\n[8]\ni=9\n", 1, 0},
      {"shows recorded", "[7]\nc=5\n", "", "[7]\nc=1\n", 2, "[7]\nc=5\n", 1, 0},
      {"last time recorded", "[7]\ni=5\n", "", "[7]\nlt=0000000000\n", 2,
       "[7]\nlt=" + std::to_string(kNow - 60) + "\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePolicy(c.pcctrl, c.spctrl);
    WriteRecords(c.records + "[com]\nday=20\n");
    // Read twice before the change: the second decision finds every file
    // as the first left it.
    ASSERT_EQ(pop_->CanShow(7, ZPC_TEXT("P")), c.before_result);
    ASSERT_EQ(pop_->CanShow(7, ZPC_TEXT("P")), c.before_result);
    const std::string target = zpc_test::N(c.file == 0   ? GetPolicyPath()
                                           : c.file == 1 ? GetSwitchPolicyPath()
                                                         : GetTodayRecordPath());
    std::string after = c.after;
    if (c.file == 2) {
      ZIniEncrypt m;
      ASSERT_TRUE(m.Load(GetTodayRecordPath(), 0));
      m.ParsePlainText(zpc_test::U(c.after));
      ASSERT_TRUE(m.Save(host_.dir().UJoin("after")));
      after = zpc_test::ReadBytes(host_.dir().Join("after"));
    }
    ASSERT_EQ(after.size(), zpc_test::ReadBytes(target).size());
    zpc_test::WriteBytes(host_.dir().Join("after"), after);
    ASSERT_EQ(zpc_test::RunChild("rewrite_in_place", {host_.dir().Join("after"), target}), 0);
    EXPECT_EQ(pop_->CanShow(7, ZPC_TEXT("P")), c.after_result);
  }
}

TEST_F(PopDecisionTest, DependentCategoryLiveInAnotherProcess) {
  WritePolicy("[10]\nd=20|30\n[30]\ni=-1\n", "[com]\ncheckhq=0\n");
  const std::string ready = host_.dir().Join("ready"), stop = host_.dir().Join("stop");
  platform::ChildProcess child = zpc_test::StartChild(
      "hold_category", {host_.exe(), "20", ready, stop});
  ASSERT_TRUE(zpc_test::WaitForFile(ready)) << "the holder never got ready";

  EXPECT_EQ(pop_->CanShow(10, ZPC_TEXT("P")), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:Dependent Category Can`t Show! [category]:10 [popname]:P "
            "[dependent category]:20 [can`t show reason]:Event Is Set");
  EXPECT_EQ(Record(u"20", u"avt"), 1);  // counted against the dependent category
  EXPECT_EQ(Record(u"10", u"avt"), 0);
  EXPECT_EQ(Record(u"10", u"cns"), 1);
  int32_t reasons = 0;
  EXPECT_EQ(pop_->CanShowEx(10, ZPC_TEXT("P"), &reasons), 0);
  EXPECT_EQ(reasons, 8);

  zpc_test::WriteBytes(stop, "stop");
  EXPECT_EQ(platform::WaitProcess(child), 0);
  // With 20 gone, 30 is examined: its interval never passes.
  EXPECT_EQ(pop_->CanShow(10, ZPC_TEXT("P")), 0);
  EXPECT_EQ(LogLines().back(),
            "[Filter Reason]:Dependent Category Can`t Show! [category]:10 [popname]:P "
            "[dependent category]:30 [can`t show reason]:Show Interval error!");
}

TEST_F(PopDecisionTest, DependentIntervalBoundary) {
  WritePolicy("[10]\nd=20\n[20]\ni=2\n", "[com]\ncheckhq=0\n");
  WriteRecords("[20]\nlt=" + std::to_string(kNow - 90) + "\n");
  EXPECT_EQ(pop_->CanShow(10, nullptr), 0);
  WriteRecords("[20]\nlt=" + std::to_string(kNow - 120) + "\n");
  EXPECT_EQ(pop_->CanShow(10, nullptr), 1);
}

// Records which thread makes each file read, to see whether calls mix.
class ReadRecorder : public platform::EnvWrapper {
 public:
  explicit ReadRecorder(platform::Env* target) : EnvWrapper(target) {}
  platform::Status ReadFile(const std::u16string& p, uint64_t max, platform::Buffer* out) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      readers_.push_back(std::this_thread::get_id());
    }
    return EnvWrapper::ReadFile(p, max, out);
  }
  std::vector<std::thread::id> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(readers_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::thread::id> readers_;
};

TEST_F(PopDecisionTest, TwoThreadsOnOneObjectNeverInterleave) {
  WritePolicy("[1]\nc=100000\n", "[com]\ncheckhq=0\n");
  WriteRecords("[1]\nc=1\n");
  ReadRecorder recorder(&host_.env());
  pop_->CanShow(1, ZPC_TEXT("A"));
  auto installed = std::make_unique<platform::ScopedEnv>(&recorder);
  pop_->CanShow(1, ZPC_TEXT("A"));
  const size_t per_call = recorder.Take().size();
  ASSERT_GT(per_call, 1u);

  auto worker = [&](const char16_t* name) {
    for (int i = 0; i < 100; ++i) pop_->CanShow(1, zpc_test::Wide(name));
  };
  std::thread a(worker, u"A"), b(worker, u"B");
  a.join();
  b.join();
  installed.reset();
  const std::vector<std::thread::id> readers = recorder.Take();
  ASSERT_EQ(readers.size(), 200 * per_call);
  for (size_t call = 0; call < 200; ++call)
    for (size_t k = 1; k < per_call; ++k)
      ASSERT_EQ(readers[call * per_call + k], readers[call * per_call]) << "call " << call;
  for (const std::string& line : LogLines())
    EXPECT_TRUE(line == "Pop Can Show! [category]:1 [popname]:A" ||
                line == "Pop Can Show! [category]:1 [popname]:B")
        << line;
}

}  // namespace
