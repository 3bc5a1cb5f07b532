// The quality gate end to end: a dependent category on screen in another
// process, and pop-control objects whose detector sees a Normal user or one
// of the three other classes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "diag/decision_log_testing.h"
#include "pop_fixture.h"
#include "quality/user_quality.h"
#include "store/data_paths.h"
#include "test_hive.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The escapes are the UTF-8 bytes of the brackets U+3010 and U+3011. Log lines are compared whole,
// so these bytes must match exactly.
const std::string kTag = "\xE3\x80\x90UserQualityDetector\xE3\x80\x91";
// The numbers tie the fixture together: 10 and P are what Ask passes, and 20 is the category that
// WritePolicy names and HoldCategory20 keeps on screen. Changing one means changing them all.
const std::string kDependentRefusal =
    "[Filter Reason]:Dependent Category Can`t Show! [category]:10 [popname]:P "
    "[dependent category]:20 [can`t show reason]:Event Is Set";

class QualityGateTest : public ::testing::Test {
 protected:
  // The clock, an empty hive and an enabled, emptied decision log are all in place before the
  // control is created.
  QualityGateTest() : hive_(host_.dir()) {
    host_.env().SetNow(zpc_test::kPopNow);
    hive_.Write("");
    popCtrl::ResetDecisionLogForTesting();
    popCtrl::SetLogEnabledForTesting(true);
    pop_ = zpc_test::NewPopControl();
  }
  ~QualityGateTest() override {
    // The holder is stopped first, because its stop file is written into the folder that host_
    // owns, and members are destroyed only after this body.
    StopHolder();
    pop_->Release();
    popCtrl::ResetDecisionLogForTesting();
  }

  // Category 10 always gets 20 as its dependent; only the switch file differs between tests.
  void WritePolicy(const std::string& spctrl) {
    zpc_test::WriteBytes(zpc_test::N(popCtrl::GetPolicyPath()), "[10]\nd=20\n");
    zpc_test::WriteBytes(zpc_test::N(popCtrl::GetSwitchPolicyPath()), spctrl);
  }
  // Category 20 goes on screen in another process.
  void HoldCategory20() {
    // Waiting for the ready file keeps a test from asking before category 20 is on screen.
    holder_ = zpc_test::StartChild("hold_category", {host_.exe(), "20", Path("ready"), Path("stop")});
    ASSERT_TRUE(zpc_test::WaitForFile(Path("ready"))) << "the holder never got ready";
  }
  void StopHolder() {
    // A negative pid means there is no child to wait for, so a test may stop the holder itself and
    // the destructor may call this again.
    if (holder_.pid < 0) return;
    zpc_test::WriteBytes(Path("stop"), "stop");
    EXPECT_EQ(popCtrl::platform::WaitProcess(holder_), 0);
    holder_.pid = -1;
  }
  std::string Path(const std::string& rel) const { return host_.dir().Join(rel); }

  // CanShow(10, "P") and the lines it logged.
  std::pair<BOOL, Lines> Ask() {
    // The log keeps growing across calls, so the lines already there are counted first and cut off
    // afterwards, leaving those of this one call.
    const size_t before = zpc_test::DecisionLogLines(host_.dir()).size();
    const BOOL allowed = pop_->CanShow(10, ZPC_TEXT("P"));
    Lines lines = zpc_test::DecisionLogLines(host_.dir());
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    return {allowed, lines};
  }

  // Declaration order matters: sandbox_ and hive_ are built from host_, so it must come before
  // them.
  zpc_test::HostFixture host_;
  zpc_test::QualitySandbox sandbox_{host_};
  zpc_test::TempHive hive_;
  zpc_test::SessionDir session_;
  IPopControl2* pop_ = nullptr;
  popCtrl::platform::ChildProcess holder_;
};

TEST_F(QualityGateTest, NormalUserSkipsTheDependentCategories) {
  WritePolicy("");  // "checkhq" at its default, on
  HoldCategory20();
  const auto [allowed, lines] = Ask();
  EXPECT_EQ(allowed, 1);
  // The whole log is compared, so a refusal line for the held category 20 would fail the test.
  EXPECT_EQ(lines, (Lines{kTag + "rule 1: VIP level is 0",
                          kTag + "rule 2: Is Not avoid users; Is Not white IP",
                          kTag + "rule 3: is NOT special user",
                          kTag + "current user is Normal User",
                          "Pop Can Show! [category]:10 [popname]:P"}));
  int32_t reasons = 0;
  EXPECT_EQ(pop_->CanShowEx(10, ZPC_TEXT("P"), &reasons), 1);
  EXPECT_EQ(reasons, 0);
}

TEST_F(QualityGateTest, EveryOtherClassConsultsTheDependentCategories) {
  WritePolicy("[com]\ncheckhq=1\n");
  HoldCategory20();
  const struct {
    const char* name;
    std::function<void()> make;
    std::string verdict;
  } classes[] = {
      {"Vip2",
       [&] {
         fs::copy_file(ZPC_ZVIPCORE_PATH, Path(zpc_test::VipLibraryFile()));
         zpc_test::WriteBytes(Path("zvipcore.json"), "{\"viplevel\":2}");
       },
       "current user is Vip2 User"},
      {"SpecialIp",
       [&] { zpc_test::WriteBytes(Path("security/vxde/deconfig.ini"), "[main]\nut=1\n"); },
       "current user is SpecialIp User"},
      {"Bbs",
       [&] {
         zpc_test::WriteBytes(Path("cloudctrl.config"), "[SpecailWebUser]\nEnable=1\n");
         hive_.Write(zpc_test::HiveKey("software\\Tarvel\\antivirus\\recommend",
                                       zpc_test::HiveString("SpecailWebEx", "2024-6-20")));
       },
       "current user is bbs User"},
  };
  // Each round first removes the files an earlier one left, so that only its own setup decides the
  // class. fs::remove accepts a file that is not there, as in the first round. The hive value is
  // not reset, which is why Bbs comes last.
  for (const auto& c : classes) {
    SCOPED_TRACE(c.name);
    fs::remove(Path(zpc_test::VipLibraryFile()));
    fs::remove(Path("security/vxde/deconfig.ini"));
    fs::remove(Path("cloudctrl.config"));
    c.make();
    const auto [allowed, lines] = Ask();
    EXPECT_EQ(allowed, 0);
    ASSERT_GE(lines.size(), 2u);
    // Lines before the last two are left open, since the number of rules logged may differ by
    // class.
    EXPECT_EQ(lines[lines.size() - 2], kTag + c.verdict);
    EXPECT_EQ(lines.back(), kDependentRefusal);
    int32_t reasons = 0;
    EXPECT_EQ(pop_->CanShowEx(10, ZPC_TEXT("P"), &reasons), 0);
    EXPECT_EQ(reasons, 8);
  }
  // With category 20 gone the same user is let through.
  StopHolder();
  // The Bbs setup is still in place here, so only the holder's exit can explain the new answer.
  EXPECT_EQ(Ask().first, 1);
}

TEST_F(QualityGateTest, CheckHqOffAlwaysConsultsThemWithoutTheDetector) {
  WritePolicy("[com]\ncheckhq=0\n");
  HoldCategory20();
  // A log of exactly one line shows that no detector rule was logged.
  EXPECT_EQ(Ask(), std::make_pair(BOOL{0}, Lines{kDependentRefusal}));
  EXPECT_EQ(popCtrl::WhiteIpCache.load(), popCtrl::kWhiteIpUnknown);  // never asked
}

}  // namespace
