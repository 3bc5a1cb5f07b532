// The explanation against the decision: for each situation the explanation
// answers what CanShow and CanShowEx answer, says which rule refused, and
// leaves every file of the host and the session byte for byte as it was.
#include "engine/pop_explain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "diag/decision_log_testing.h"
#include "platform_facts.h"
#include "pop_fixture.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "test_support.h"

namespace {

using namespace popCtrl;
namespace fs = std::filesystem;

constexpr int64_t kNow = zpc_test::kPopNow;

// Every file below the folders, with its bytes.
std::map<std::string, std::string> Snapshot(const std::vector<std::string>& folders) {
  // Keyed by full path, so comparing two of these maps shows a file added, removed or changed. A
  // folder is entered as "<dir>", so a newly made empty folder counts as a difference too. Times
  // are not recorded: only names and bytes are compared.
  std::map<std::string, std::string> files;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      files[entry.path().string()] =
          entry.is_regular_file() ? zpc_test::ReadBytes(entry.path().string()) : "<dir>";
    }
  }
  return files;
}

// Members are destroyed in reverse order of declaration: announcer_ goes first and host_ last, and
// quality_ needs host_ built before it. The destructor body runs before all of them, while the
// host folder that carries the stop file still exists.
class PopExplainTest : public ::testing::Test {
 public:  // the situations' set-up lambdas arrange through these
  PopExplainTest() {
    host_.env().SetNow(kNow);
    ResetDecisionLogForTesting();
    SetLogEnabledForTesting(true);  // the explanation must write no line even so
  }
  ~PopExplainTest() override {
    // Ends a child that the test body left running, either by design, as in FiguresOfEveryRule, or
    // because a failed ASSERT returned early. The situations loop clears holder_ after its own
    // wait, so no child is waited for twice.
    if (holder_.pid > 0) {
      zpc_test::WriteBytes(host_.dir().Join("stop"), "stop");
      platform::WaitProcess(holder_);
    }
    ResetDecisionLogForTesting();
  }

  // Both files are rewritten on each call, so an empty string leaves that policy without rules.
  // Numbered category sections go in the first file; pop sections and [com] go in the second. The
  // section [p] applies to the pop asked for as "P".
  void Policy(const std::string& pcctrl, const std::string& spctrl) {
    zpc_test::WriteBytes(zpc_test::N(GetPolicyPath()), pcctrl);
    zpc_test::WriteBytes(zpc_test::N(GetSwitchPolicyPath()), spctrl);
  }
  // Replaces the whole day file instead of merging into it. Call it after anything that counts a
  // show, or the figures given here are not the ones read.
  void Records(const std::string& plain) {
    ZIniEncrypt m;
    m.ParsePlainText(zpc_test::U(plain));
    fs::create_directories(zpc_test::N(GetDataRoot()) + "/data/popctrl/rec/pcrec");
    ASSERT_TRUE(m.Save(GetTodayRecordPath()));
  }
  // Categories 20 and 30 announced here (a manager of this process holds
  // them) 1800 s ago, in an event record that a junk line cuts short after
  // their stamps.
  void StaleAnnouncementsInACutShortRecord() {
    // The manager is kept in a member because an announcement ends when its last handle closes; a
    // local one would leave nothing stale to find.
    announcer_ = std::make_unique<PopEventManager>();
    ASSERT_TRUE(announcer_->SignalCategoryEvent(20));
    ASSERT_TRUE(announcer_->SignalCategoryEvent(30));
    const std::string record = zpc_test::N(GetEventFilePath());
    zpc_test::WriteBytes(record, zpc_test::ReadBytes(record) + "junk\r\n");
    // Moves the clock to the first age that counts as stale; one second less and both categories
    // would still block.
    host_.env().Advance(kStaleEventSeconds);
  }
  // Category 20 shown in another process, at this clock.
  void HoldCategory20() {
    // The ready and stop files lie in the fixture's own host folder, not in the per-situation
    // folder that is snapshotted, so signalling the child never looks like a write by the
    // explanation.
    holder_ = zpc_test::StartChild("hold_category", {zpc_test::N(host_.env().ExecutablePath()), "20",
                                                     host_.dir().Join("ready"), host_.dir().Join("stop")});
    // Waiting here ensures the announcement is in place before the caller takes a snapshot or asks
    // anything. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(zpc_test::WaitForFile(host_.dir().Join("ready")));
  }

  zpc_test::HostFixture host_;
  zpc_test::QualitySandbox quality_{host_};
  zpc_test::SessionDir session_;
  platform::ChildProcess holder_;
  std::unique_ptr<PopEventManager> announcer_;
};

enum Rule { kNone, kName, kEvent, kSwitch, kShowTimes, kInterval, kGate };

// The first rule the explanation has refusing, in the chain's order.
Rule FirstRefusal(const Explanation& e) {
  // Several rules may refuse at once, so the order of these checks decides the answer. kGate is
  // found by elimination: the five earlier rules passed, yet the pop is still not allowed.
  if (!e.storable) return kName;
  if (e.event.set()) return kEvent;
  if (!e.switches.passed()) return kSwitch;
  if (!e.show_times.passed()) return kShowTimes;
  if (!e.intervals.passed()) return kInterval;
  return e.allowed() ? kNone : kGate;
}

struct Situation {
  const char* what;
  std::function<void(PopExplainTest*)> arrange;
  int32_t category;
  const char16_t* pop;
  Rule refused_by;
};

TEST_F(PopExplainTest, AgreesWithTheDecisionAndWritesNothing) {
  // With checkhq=0 the dependent categories are asked whatever the user's quality. The situation
  // with a Normal user leaves it out, and there the same live dependent does not refuse.
  const std::string no_hq = "[com]\ncheckhq=0\n";
  const Situation situations[] = {
      {"everything allowed", [](PopExplainTest*) {}, 7, u"P", kNone},
      {"everything allowed, no pop name", [](PopExplainTest*) {}, 7, nullptr, kNone},
      {"a name that cannot be recorded", [](PopExplainTest*) {}, 7, u"P ", kName},
      {"the category on screen elsewhere", [](PopExplainTest* t) { t->HoldCategory20(); }, 20,
       u"P", kEvent},
      {"category switch off", [](PopExplainTest* t) { t->Policy("[7]\ns=0\n", ""); }, 7, u"P",
       kSwitch},
      {"pop switch off", [](PopExplainTest* t) { t->Policy("", "[p]\ns=0\n"); }, 7, u"P", kSwitch},
      {"all pops off", [](PopExplainTest* t) { t->Policy("", "[com]\ns=0\n"); }, 7, u"P", kSwitch},
      {"category limit", [](PopExplainTest* t) { t->Policy("[7]\nc=2\n", ""); t->Records("[7]\nc=2\n"); },
       7, u"P", kShowTimes},
      {"pop limit", [](PopExplainTest* t) { t->Policy("", "[p]\nc=1\n"); t->Records("[p]\nc=1\n"); },
       7, u"P", kShowTimes},
      {"all pops limit",
       [](PopExplainTest* t) { t->Policy("", "[com]\nc=3\n"); t->Records("[com]\nc=3\n"); }, 7, u"P",
       kShowTimes},
      {"category interval",
       [](PopExplainTest* t) {
         // 299 s is one second short of the 5 minutes (300 s) the policy asks for, so the interval
         // still refuses.
         t->Policy("[7]\ni=5\n", "");
         t->Records("[7]\nlt=" + std::to_string(kNow - 299) + "\n");
       },
       7, u"P", kInterval},
      {"pop interval",
       [](PopExplainTest* t) {
         t->Policy("", "[p]\ni=5\n");
         t->Records("[p]\nlt=" + std::to_string(kNow - 60) + "\n");
       },
       7, u"P", kInterval},
      {"a dependent category live in another process",
       [no_hq](PopExplainTest* t) {
         // The live category stands second in the list, so the refusal is found only if the search
         // goes on past 30, which nobody has announced.
         t->Policy("[10]\nd=30|20\n", no_hq);
         t->HoldCategory20();
       },
       10, u"P", kGate},
      {"a dependent category's interval",
       [no_hq](PopExplainTest* t) {
         t->Policy("[10]\nd=20\n[20]\ni=2\n", no_hq);
         // 90 s is less than the 2 minutes that category 20 asks for. The refusal comes from the
         // dependent's interval; category 10 has none of its own.
         t->Records("[20]\nlt=" + std::to_string(kNow - 90) + "\n");
       },
       10, u"P", kGate},
      {"a Normal user is not held back by a live dependent",
       [](PopExplainTest* t) {
         t->Policy("[10]\nd=20\n", "");
         t->HoldCategory20();
       },
       10, u"P", kNone},
      {"stale dependents whose stamps stand before a junk line of the event record",
       [no_hq](PopExplainTest* t) {
         t->Policy("[10]\nd=20|30\n", no_hq);
         t->StaleAnnouncementsInACutShortRecord();
       },
       10, u"P", kNone},
      {"a stale announcement is withdrawn, so it does not refuse",
       [](PopExplainTest* t) {
         t->HoldCategory20();
         t->host_.env().Advance(1800);
       },
       20, u"P", kNone},
  };
  for (const Situation& s : situations) {
    SCOPED_TRACE(s.what);
    // A fresh host folder and clock for each.
    zpc_test::TempDir host_dir;
    host_.env().SetExecutablePath(host_dir.UJoin("host.bin"));
    zpc_test::WriteBytes(host_dir.Join("host.bin"), "");
    // Must follow the new executable path, so that the policy and record paths used by arrange lie
    // in this situation's folder.
    ResetDataRoot();
    // Earlier situations may have moved the clock on by 1800 s.
    host_.env().SetNow(kNow);
    s.arrange(this);
    const std::vector<std::string> folders = {host_dir.path(), session_.path()};
    const auto before = Snapshot(folders);

    // The explanation runs before the real decision, because the decision may withdraw a stale
    // announcement and so change the record. The explanation has to reach the same answer while
    // leaving that stamp in place.
    const Explanation e = ExplainCanShow(s.category, s.pop);
    EXPECT_EQ(Snapshot(folders), before) << "the explanation wrote something";
    EXPECT_EQ(FirstRefusal(e), s.refused_by);

    IPopControl2* pop = zpc_test::NewPopControl();
    EXPECT_EQ(pop->CanShow(s.category, zpc_test::Wide(s.pop)), e.allowed() ? 1 : 0);
    int32_t reasons = 0;
    // Asked on the state that CanShow left behind. It is compared with the answer that disregards
    // the intervals, so an interval refusal alone can give 0 above and 1 here.
    EXPECT_EQ(pop->CanShowEx(s.category, zpc_test::Wide(s.pop), &reasons),
              e.allowed_without_interval() ? 1 : 0);
    pop->Release();
    // The session folder is shared by all situations, so handles still open here would leave
    // categories 20 and 30 announced for the next one.
    announcer_.reset();
    if (holder_.pid > 0) {
      zpc_test::WriteBytes(host_.dir().Join("stop"), "stop");
      EXPECT_EQ(platform::WaitProcess(holder_), 0);
      holder_ = platform::ChildProcess();
      // A leftover stop file would end the next child at once, and a leftover ready file would let
      // HoldCategory20 return before that child has announced anything.
      fs::remove(host_.dir().Join("stop"));
      fs::remove(host_.dir().Join("ready"));
    }
  }
}

TEST_F(PopExplainTest, FiguresOfEveryRule) {
  // The pop interval refuses here, yet the figures of the other rules and of both dependents are
  // still expected: the explanation does not stop at the first refusal.
  Policy("[10]\nc=5\ni=3\nd=20|21\n[21]\ni=4\n", "[p]\nc=9\ni=2\n[com]\nc=50\ncheckhq=0\n");
  HoldCategory20();  // first: its show is counted in the day file, which is then written anew
  Records("[10]\nc=4\nlt=" + std::to_string(kNow - 600) + "\n[p]\nc=8\nlt=" +
          std::to_string(kNow - 60) + "\n[com]\nc=12\n[21]\nlt=" + std::to_string(kNow - 120) +
          "\n");
  const Explanation e = ExplainCanShow(10, u"P");
  EXPECT_EQ(e.show_times.category.count, 4u);
  EXPECT_EQ(e.show_times.category.limit, 5u);
  EXPECT_EQ(e.show_times.pop.count, 8u);
  EXPECT_EQ(e.show_times.pop.limit, 9u);
  EXPECT_EQ(e.show_times.all.count, 12u);
  EXPECT_EQ(e.show_times.all.limit, 50u);
  // 600 s since the last show make 10 minutes, enough for the minimum of 3. The pop's 60 s make 1
  // minute, below its minimum of 2, and that alone makes passed() false.
  EXPECT_EQ(e.intervals.category.minutes(), 10u);
  EXPECT_EQ(e.intervals.category.minimum, 3u);
  EXPECT_EQ(e.intervals.pop.minutes(), 1u);
  EXPECT_EQ(e.intervals.pop.minimum, 2u);
  EXPECT_FALSE(e.intervals.passed());
  EXPECT_EQ(e.check_hq, 0);
  EXPECT_EQ(e.user_quality, -1) << "the detector is not asked with checkhq off";
  EXPECT_TRUE(e.asks_dependents);
  // Both entries of d=20|21 are listed in policy order, although the first already refuses.
  ASSERT_EQ(e.dependents.size(), 2u);
  EXPECT_TRUE(e.dependents[0].event.set());
  EXPECT_EQ(e.dependents[0].event.stamp, static_cast<uint32_t>(kNow));
  if (zpc_test::platform_facts::kEventsKnowTheirAnnouncer) {
    EXPECT_NE(e.dependents[0].event.announcer.pid, 0u) << "who announced it";
  }
  EXPECT_EQ(zpc_test::N(e.dependents[0].verdict.reason()), "Event Is Set");
  EXPECT_EQ(zpc_test::N(e.dependents[1].verdict.reason()), "Show Interval error!");
  // 120 s make 2 minutes, below the 4 that section [21] asks for.
  EXPECT_EQ(e.dependents[1].verdict.interval.minutes(), 2u);
}

}  // namespace
