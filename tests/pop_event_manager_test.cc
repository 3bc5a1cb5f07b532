#include "store/pop_event_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "store/data_paths.h"
#include "store/ini_wrap.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pf = popCtrl::platform;
using popCtrl::PopEventManager;
using popCtrl::ZIniWrapEx;
using zpc_test::U;

constexpr char kSessionVar[] = "ZPOPCTRL_SESSION_DIR";
constexpr int64_t kT0 = 1700000000;

using zpc_test::WaitForFile;

// In a child: the host executable args[0] and the clock args[1].
class ChildHost {
 public:
  ChildHost(const std::string& exe, const std::string& now) {
    env_.SetExecutablePath(U(exe));
    env_.SetNow(std::stoll(now));
    popCtrl::ResetDataRoot();
  }

 private:
  pf::ControlledEnv env_;
  pf::ScopedEnv installed_{&env_};
};

// Exit 1 when category args[2] is announced, 0 when not.
ZPC_CHILD(ManagerProbe) {
  ChildHost host(args.at(0), args.at(1));
  PopEventManager manager;
  return manager.IsEventSet(std::stoi(args.at(2))) ? 1 : 0;
}

// Announces category args[2], writes args[3], waits for args[4], destroys its
// manager, writes args[5] and waits for args[6] before it ends.
ZPC_CHILD(ManagerAnnouncer) {
  ChildHost host(args.at(0), args.at(1));
  auto manager = std::make_unique<PopEventManager>();
  if (!manager->SignalCategoryEvent(std::stoi(args.at(2)))) return 1;
  zpc_test::WriteBytes(args.at(3), "ready");
  if (!WaitForFile(args.at(4), 30000)) return 2;
  manager.reset();
  zpc_test::WriteBytes(args.at(5), "done");
  return WaitForFile(args.at(6), 30000) ? 0 : 3;
}

constexpr int kStampsPerChild = 50;

// Once the file args[3] appears, announces the categories args[2] onwards,
// each its own rewrite of pcevt.dat.
ZPC_CHILD(ManagerStamper) {
  ChildHost host(args.at(0), args.at(1));
  PopEventManager manager;
  const int first = std::stoi(args.at(2));
  if (!WaitForFile(args.at(3), 30000)) return 2;
  // A stamp whose lock another child held past the bound is skipped, with a
  // notice; it is tried again.
  zpc_test::NoticeRecorder recorder;
  for (int c = first; c < first + kStampsPerChild; ++c) {
    bool stamped = false;
    for (int attempt = 0; attempt < 40 && !stamped; ++attempt) {
      const size_t before = recorder.notices().size();
      if (!manager.SignalCategoryEvent(c)) return 1;
      stamped = recorder.notices().size() == before;
    }
    if (!stamped) return 3;
  }
  return 0;
}

class PopEventManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(session_.path(), fs::perms::owner_all, fs::perm_options::replace);
    session_var_.Set(session_.path().c_str());
    host_.env().SetNow(kT0);
  }

  std::string RecordPath() const { return host_.dir().Join("data/popctrl/rec/pcevt.dat"); }

  // The stamp of the category; "absent" without file or key.
  std::string Stamp(int32_t category) const {
    ZIniWrapEx record;
    if (!record.Load(U(RecordPath()), 0)) return "absent";
    const int32_t missing = 0x7EADBEEF;
    const int32_t v = record.GetInt(u"evt", U(std::to_string(category)), missing);
    return v == missing ? "absent" : std::to_string(v);
  }

  static std::string Signed32(int64_t t) {
    return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(t)));
  }

  // What another process sees of the category, at the clock now.
  int ProbeElsewhere(int32_t category, int64_t now) {
    return zpc_test::RunChild("ManagerProbe",
                              {host_.exe(), std::to_string(now), std::to_string(category)});
  }

  // Whether the category's event exists (some handle holds it), and its state.
  static pf::EventWait EventState(int32_t category, bool* exists) {
    pf::NamedEventHandle h = pf::OpenNamedEvent(PopEventManager::FormatEventName(category));
    *exists = h != nullptr;
    const pf::EventWait state = pf::PollNamedEvent(h);
    pf::CloseNamedEvent(h);
    return state;
  }

  zpc_test::TempDir session_;
  zpc_test::HostFixture host_;
  zpc_test::TempDir scratch_;

 private:
  zpc_test::ScopedEnvVar session_var_{kSessionVar, std::getenv(kSessionVar)};
};

TEST_F(PopEventManagerTest, EventNamesCarryTheCategory) {
  EXPECT_EQ(zpc_test::N(PopEventManager::FormatEventName(12)),
            "{A89A78BE-E1E1-4161-A095-7598BCB12A7C}_12");
  EXPECT_EQ(zpc_test::N(PopEventManager::FormatEventName(-3)),
            "{A89A78BE-E1E1-4161-A095-7598BCB12A7C}_-3");
}

TEST_F(PopEventManagerTest, UnannouncedCategoryIsNotSetWithoutReadingTheRecord) {
  // A stale stamp on disk must not matter: the file is not even read.
  zpc_test::WriteBytes(RecordPath(), "\xEF\xBB\xBF[evt]\r\n7=1\r\n");
  pf::FaultInjectingEnv counting(&host_.env());
  {
    const pf::ScopedEnv installed(&counting);
    PopEventManager manager;
    EXPECT_FALSE(manager.IsEventSet(7));
  }
  EXPECT_EQ(counting.Calls(pf::FaultInjectingEnv::Call::kReadFile), 0);
}

TEST_F(PopEventManagerTest, AnnouncementIsSeenHereAndElsewhereUntilReset) {
  PopEventManager announcer;
  ASSERT_TRUE(announcer.SignalCategoryEvent(7));
  EXPECT_EQ(Stamp(7), Signed32(kT0));
  EXPECT_TRUE(zpc_test::Exists(RecordPath() + ".lock"));

  EXPECT_TRUE(announcer.IsEventSet(7)) << "its own announcement blocks it too";
  PopEventManager other;
  EXPECT_TRUE(other.IsEventSet(7));
  EXPECT_EQ(ProbeElsewhere(7, kT0 + 60), 1);
  EXPECT_FALSE(other.IsEventSet(8));

  host_.env().Advance(5);
  ASSERT_TRUE(announcer.ResetCategoryEvent(7));
  EXPECT_EQ(Stamp(7), "0") << "the key stays, with 0";
  EXPECT_FALSE(other.IsEventSet(7));
  EXPECT_EQ(ProbeElsewhere(7, kT0 + 60), 0);
}

struct StaleCase {
  const char* name;
  int64_t stamp;     // clock at the set
  int64_t now;       // clock at the check
  bool set;          // IsEventSet's answer
  bool withdrawn;    // the record was cleared and the event reset
};

class StalenessTest : public PopEventManagerTest,
                      public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StalenessTest, AnnouncementGoesStaleAt1800Seconds) {
  const StaleCase& c = GetParam();
  auto announcer = std::make_unique<PopEventManager>();
  host_.env().SetNow(c.stamp);
  ASSERT_TRUE(announcer->SignalCategoryEvent(-3));
  ASSERT_EQ(Stamp(-3), Signed32(c.stamp));

  host_.env().SetNow(c.now);
  auto checker = std::make_unique<PopEventManager>();
  EXPECT_EQ(checker->IsEventSet(-3) != 0, c.set);
  EXPECT_EQ(Stamp(-3), c.withdrawn ? "0" : Signed32(c.stamp));
  bool exists = false;
  EXPECT_EQ(EventState(-3, &exists),
            c.withdrawn ? pf::EventWait::kNotSignalled : pf::EventWait::kSignalled);

  // After a withdrawal the checker holds the reset event.
  announcer.reset();
  EventState(-3, &exists);
  EXPECT_EQ(exists, c.withdrawn);
  checker.reset();
  EventState(-3, &exists);
  EXPECT_FALSE(exists);
}

INSTANTIATE_TEST_SUITE_P(
    Ages, StalenessTest,
    ::testing::Values(
        StaleCase{"SameSecond", kT0, kT0, true, false},
        StaleCase{"Age1799", kT0, kT0 + 1799, true, false},
        StaleCase{"Age1800", kT0, kT0 + 1800, false, true},
        StaleCase{"LongAgo", kT0, kT0 + 86400, false, true},
        StaleCase{"StampLaterThanNow", kT0, kT0 - 5000, true, false},
        // Past 2038 the stamp is written as a negative number and still
        // compares as unsigned.
        StaleCase{"Age1799Past2038", 0x80000100LL, 0x80000100LL + 1799, true, false},
        StaleCase{"Age1800Past2038", 0x80000100LL, 0x80000100LL + 1800, false, true},
        // Only the low 32 bits count: after they wrap, now looks earlier.
        StaleCase{"LowWordsWrapped", 0xFFFFFF00LL, 0x100000400LL, true, false}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

TEST_F(PopEventManagerTest, SignalledEventWithoutTimeNeverGoesStale) {
  PopEventManager announcer;
  ASSERT_TRUE(announcer.SignalCategoryEvent(4));
  ASSERT_TRUE(announcer.SignalCategoryEvent(5));
  zpc_test::WriteBytes(RecordPath(), "\xEF\xBB\xBF[evt]\r\n5=0\r\n");  // 4 has no key
  host_.env().Advance(100000);
  PopEventManager checker;
  EXPECT_TRUE(checker.IsEventSet(4));
  EXPECT_TRUE(checker.IsEventSet(5));
  fs::remove(RecordPath());
  EXPECT_TRUE(checker.IsEventSet(4)) << "no record file at all";
  EXPECT_FALSE(zpc_test::Exists(RecordPath())) << "a check never creates the file";
}

TEST_F(PopEventManagerTest, SecondSignalRestampsAndKeepsOneHandle) {
  auto manager = std::make_unique<PopEventManager>();
  ASSERT_TRUE(manager->SignalCategoryEvent(9));
  host_.env().Advance(10);
  ASSERT_TRUE(manager->SignalCategoryEvent(9));
  EXPECT_EQ(Stamp(9), Signed32(kT0 + 10));
  EXPECT_TRUE(manager->IsEventSet(9));
  manager.reset();
  bool exists = true;
  EventState(9, &exists);
  EXPECT_FALSE(exists) << "destruction closed every handle it held";
}

TEST_F(PopEventManagerTest, StampingKeepsTheRestOfTheFile) {
  zpc_test::WriteBytes(RecordPath(), "\xEF\xBB\xBF[evt]\r\n3=5\r\n[other]\r\nx=1\r\n");
  PopEventManager manager;
  ASSERT_TRUE(manager.SignalCategoryEvent(7));
  ZIniWrapEx record;
  ASSERT_TRUE(record.Load(U(RecordPath()), 0));
  EXPECT_EQ(record.GetInt(u"evt", u"3", -1), 5);
  EXPECT_EQ(record.GetInt(u"other", u"x", -1), 1);
  EXPECT_EQ(record.GetInt(u"evt", u"7", -1), static_cast<int32_t>(kT0));
}

TEST_F(PopEventManagerTest, ResetWithoutRecordFileCreatesNone) {
  PopEventManager manager;
  EXPECT_TRUE(manager.ResetCategoryEvent(5));
  EXPECT_FALSE(zpc_test::Exists(RecordPath()));
  EXPECT_FALSE(manager.IsEventSet(5));
  bool exists = false;
  EXPECT_EQ(EventState(5, &exists), pf::EventWait::kNotSignalled);
  EXPECT_TRUE(exists) << "the manager holds the event it reset";
}

TEST_F(PopEventManagerTest, EventThatCannotBeCreatedFailsAndLeavesTheRecord) {
  // Another object under the event's name: nothing can create or open it.
  ASSERT_TRUE(pf::BlockNamedEventForTesting(PopEventManager::FormatEventName(7)));
  PopEventManager manager;
  EXPECT_FALSE(manager.SignalCategoryEvent(7));
  EXPECT_FALSE(manager.ResetCategoryEvent(7));
  EXPECT_FALSE(zpc_test::Exists(RecordPath()));
  EXPECT_FALSE(manager.IsEventSet(7));
}

// A record file whose reading stops early would lose what follows the bad
// line at the next save: it is set aside, and the new one holds every stamp
// read before that line and the new stamp.
TEST_F(PopEventManagerTest, UnreadableRecordIsSetAsideOnTheNextStamp) {
  const std::string broken = "\xEF\xBB\xBF[evt]\r\n3=100\r\njunk\r\n5=200\r\n";
  zpc_test::WriteBytes(RecordPath(), broken);
  zpc_test::NoticeRecorder recorder;
  PopEventManager manager;
  EXPECT_FALSE(manager.IsEventSet(7));  // reading paths leave it alone
  EXPECT_EQ(zpc_test::ReadBytes(RecordPath()), broken);
  ASSERT_TRUE(manager.SignalCategoryEvent(7));
  EXPECT_EQ(Stamp(7), Signed32(kT0));
  EXPECT_EQ(Stamp(3), "100");
  EXPECT_EQ(Stamp(5), "absent");
  const std::string aside = RecordPath() + ".bad-20231114221320";
  EXPECT_EQ(zpc_test::ReadBytes(aside), broken);
  ASSERT_EQ(recorder.notices().size(), 1u);
  EXPECT_EQ(recorder.notices()[0], "[Environment]:File Set Aside! [file]:" + RecordPath() +
                                       " [moved to]:" + aside +
                                       " [reason]:reading stopped at line 3");
}

// Another category announced long ago, whose stamp stands before a bad
// line: after a write set the record aside, the announcement is still found
// stale and withdrawn, by a reset too, rather than blocking while its holder
// lives.
TEST_F(PopEventManagerTest, StaleStampBeforeABadLineIsStillWithdrawn) {
  PopEventManager holder;  // its handle keeps the announcements alive
  ASSERT_TRUE(holder.SignalCategoryEvent(3));
  ASSERT_TRUE(holder.SignalCategoryEvent(4));
  zpc_test::WriteBytes(RecordPath(), zpc_test::ReadBytes(RecordPath()) + "junk\r\n");
  host_.env().SetNow(kT0 + popCtrl::kStaleEventSeconds);
  PopEventManager manager;
  ASSERT_TRUE(manager.ResetCategoryEvent(9));  // a write: the record is set aside
  EXPECT_TRUE(zpc_test::Exists(RecordPath() + ".bad-20231114224320"));
  EXPECT_EQ(Stamp(3), Signed32(kT0));
  EXPECT_EQ(Stamp(9), "0");
  EXPECT_FALSE(manager.IsEventSet(3));
  EXPECT_EQ(Stamp(3), "0");
  EXPECT_FALSE(manager.IsEventSet(4)) << "a stamp the first withdrawal's save kept";
}

TEST_F(PopEventManagerTest, StampIsSkippedWhileAnotherProcessHoldsTheRecordsLock) {
  zpc_test::NoticeRecorder recorder;
  PopEventManager manager;
  {
    zpc_test::LockHolder holder(RecordPath());
    ASSERT_TRUE(holder.holding());
    EXPECT_TRUE(manager.SignalCategoryEvent(7)) << "the announcement does not depend on the stamp";
    EXPECT_EQ(Stamp(7), "absent");
  }
  ASSERT_EQ(recorder.notices().size(), 1u);
  EXPECT_EQ(recorder.notices()[0], "[Environment]:Lock Wait Timed Out! [lock]:" + RecordPath() +
                                       ".lock [waited_ms]:250 [write]:skipped");
  ASSERT_TRUE(manager.SignalCategoryEvent(7));
  EXPECT_EQ(Stamp(7), Signed32(kT0)) << "stamping resumes once the holder has gone";
}

TEST_F(PopEventManagerTest, ShownPopsAreKeyedCaseSensitively) {
  PopEventManager manager;
  manager.AddShownPop(12, u"upd");
  manager.AddShownPop(-3, u"x");
  manager.AddShownPop(12, nullptr);
  EXPECT_TRUE(manager.IsPopShown(12, u"upd"));
  EXPECT_TRUE(manager.IsPopShown(-3, u"x"));
  EXPECT_FALSE(manager.IsPopShown(12, u"UPD"));
  EXPECT_FALSE(manager.IsPopShown(13, u"upd"));
  EXPECT_FALSE(manager.IsPopShown(12, nullptr));
  EXPECT_FALSE(manager.IsPopShown(1, u"2_upd")) << "keys are not split apart";

  manager.RemoveShownPop(12, u"Upd");
  manager.RemoveShownPop(12, nullptr);
  EXPECT_TRUE(manager.IsPopShown(12, u"upd"));
  manager.RemoveShownPop(12, u"upd");
  EXPECT_FALSE(manager.IsPopShown(12, u"upd"));
  EXPECT_TRUE(manager.IsPopShown(-3, u"x"));

  PopEventManager other;
  EXPECT_FALSE(other.IsPopShown(-3, u"x")) << "each manager has its own set";
}

TEST_F(PopEventManagerTest, DestroyingTheLastHolderEndsTheAnnouncementElsewhere) {
  const std::string ready = scratch_.Join("ready");
  const std::string go = scratch_.Join("go");
  const std::string done = scratch_.Join("done");
  const std::string quit = scratch_.Join("quit");
  pf::ChildProcess child = zpc_test::StartChild(
      "ManagerAnnouncer", {host_.exe(), std::to_string(kT0), "21", ready, go, done, quit});
  ASSERT_TRUE(WaitForFile(ready));
  PopEventManager here;
  EXPECT_TRUE(here.IsEventSet(21));

  zpc_test::WriteBytes(go, "go");
  ASSERT_TRUE(WaitForFile(done));
  EXPECT_FALSE(here.IsEventSet(21)) << "the child lives on but holds nothing";
  EXPECT_EQ(Stamp(21), Signed32(kT0)) << "a time left behind does no harm";

  zpc_test::WriteBytes(quit, "quit");
  EXPECT_EQ(pf::WaitProcess(child), 0);
}

// Regression guard for lost stamps: processes that rewrite pcevt.dat at the
// same moment must each keep the others' keys.
TEST_F(PopEventManagerTest, ConcurrentStampsFromProcessesAreAllKept) {
  const std::string start = scratch_.Join("start");
  std::vector<pf::ChildProcess> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(zpc_test::StartChild(
        "ManagerStamper",
        {host_.exe(), std::to_string(kT0), std::to_string(100 * (i + 1)), start}));
  }
  pf::SleepMilliseconds(20);  // let them all reach the start line
  zpc_test::WriteBytes(start, "go");
  for (pf::ChildProcess child : children) ASSERT_EQ(pf::WaitProcess(child), 0);
  ZIniWrapEx record;
  ASSERT_TRUE(record.Load(U(RecordPath()), 0));
  int kept = 0;
  for (int i = 1; i <= 4; ++i) {
    for (int c = 100 * i; c < 100 * i + kStampsPerChild; ++c)
      kept += record.GetInt(u"evt", U(std::to_string(c)), 0) == static_cast<int32_t>(kT0);
  }
  EXPECT_EQ(kept, 4 * kStampsPerChild);
}

}  // namespace
