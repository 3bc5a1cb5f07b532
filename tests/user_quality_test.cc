// The user-quality detector over its real sources: VIP libraries copied into
// a temporary host folder (which the tests make the module's folder), the
// suite's files below it, a temporary registry hive and a controlled clock.
#include "quality/user_quality.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "diag/decision_log_testing.h"
#include "pop_fixture.h"
#include "quality/vip_source.h"
#include "quality/zaef_container.h"
#include "test_hive.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using popCtrl::DetectUserQuality;
using popCtrl::WhiteIpCache;
using Lines = std::vector<std::string>;

// Ten days after the 2024-2-20 that WriteSpecialWebUser stores (2024 is a leap year), so the
// 20-day window of rule 3 is open when a test starts.
constexpr int64_t kMarch1 = 1709335800;  // 2024-03-01 23:30:00 UTC

// The detector's tag in full-width brackets, U+3010 and U+3011, in UTF-8.
const std::string kTag = "\xE3\x80\x90UserQualityDetector\xE3\x80\x91";

std::string Rule1(int level) { return kTag + "rule 1: VIP level is " + std::to_string(level); }
// Builds the line word for word, since answers are compared as whole strings: Rule2(true, false)
// gives the tag and "rule 2: Is avoid users; Is Not white IP".
std::string Rule2(bool avoid, bool white) {
  return kTag + "rule 2: Is" + (avoid ? "" : " Not") + " avoid users; Is" + (white ? "" : " Not") +
         " white IP";
}
std::string Rule3(bool special) {
  return kTag + "rule 3: is" + (special ? "" : " NOT") + " special user";
}
std::string Verdict(const char* user) { return kTag + "current user is " + user + " User"; }

using Answer = std::pair<int32_t, Lines>;  // the class and the lines logged

// Starts each test with an empty hive and a log that is reset and then switched on, so a test
// writes only the inputs whose rule should hold. Detect returns the class together with the lines
// of that one call.
class UserQualityTest : public ::testing::Test {
 protected:
  UserQualityTest() : hive_(host_.dir()) {
    host_.env().SetNow(kMarch1);
    hive_.Write("");
    // The reset also turns logging off, so the switch must be set after it; in the other order
    // Detect would get no lines.
    popCtrl::ResetDecisionLogForTesting();
    popCtrl::SetLogEnabledForTesting(true);
  }
  ~UserQualityTest() override { popCtrl::ResetDecisionLogForTesting(); }

  // The sample VIP library with this user-info text (none: no file).
  void InstallSampleLibrary(const char* user_info) {
    zpc_test::CopyFileOver(ZPC_ZVIPCORE_PATH, Path(zpc_test::VipLibraryFile()));
    // Removes the text an earlier call may have left, so that a null user_info really means no
    // file: in the table of OtherVipAnswersAreLevelZeroOrTheirNumber, "no text" follows a case
    // that wrote one.
    fs::remove(Path("zvipcore.json"));
    if (user_info != nullptr) zpc_test::WriteBytes(Path("zvipcore.json"), user_info);
  }
  void WriteUserType(int type) {
    zpc_test::WriteBytes(Path("security/vxde/deconfig.ini"), "[main]\r\nut=" + std::to_string(type) + "\r\n");
  }
  void WriteWhiteListed() {
    zpc_test::WriteBytes(Path("data/netincrease_cfg.ini"), "[extranetip]\r\nip=10.1.1.5\r\n");
    zpc_test::WriteBytes(Path("data/whiteurl.dat"),
                         popCtrl::BuildZaefContainer(
                             "<l><whiteiphost><whiteiphostblur><item ipaddres=\"10.1.\"/>"
                             "</whiteiphostblur></whiteiphost></l>"));
  }
  void WriteSpecialWebUser() {
    zpc_test::WriteBytes(Path("cloudctrl.config"), "[SpecailWebUser]\nEnable=1\n");
    hive_.Write(zpc_test::HiveKey("software\\Tarvel\\antivirus\\recommend",
                                  zpc_test::HiveString("SpecailWebEx", "2024-2-20")));
  }
  std::string Path(const std::string& rel) const { return host_.dir().Join(rel); }

  // The detector's answer and the log lines that it wrote.
  Answer Detect() {
    // The log grows over a test, so the count from before the call marks where the new lines
    // start. No other thread may log meanwhile, or its lines would be taken for this call's.
    const size_t before = zpc_test::DecisionLogLines(host_.dir()).size();
    const int32_t quality = DetectUserQuality();
    Lines lines = zpc_test::DecisionLogLines(host_.dir());
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    return {quality, lines};
  }

  zpc_test::HostFixture host_;
  zpc_test::QualitySandbox sandbox_{host_};
  zpc_test::TempHive hive_;
};

// Rules 2 and 3 are both set up to hold, so the two-line log shows that level 2 ends the detection
// at rule 1. Level 7 shows that 2 is a lower bound, not an exact match.
TEST_F(UserQualityTest, VipLevelTwoOrMoreIsVip2AndHidesTheLaterRules) {
  WriteUserType(1);  // rule 2 would hold
  WriteSpecialWebUser();
  for (const auto& [text, level] : std::vector<std::pair<const char*, int>>{
           {"{\"viplevel\": 2}", 2}, {"{\"viplevel\": 7, \"other\": \"x\"}", 7}}) {
    SCOPED_TRACE(text);
    InstallSampleLibrary(text);
    EXPECT_EQ(Detect(), Answer(popCtrl::kUserVip2, Lines{Rule1(level), Verdict("Vip2")}));
  }
  EXPECT_EQ(WhiteIpCache.load(), popCtrl::kWhiteIpUnknown);  // rule 2 never ran
}

// The level comes from an integer member viplevel: 1 is logged as 1, while the string "3" reads as
// 0. None of these levels decides the class, so each case runs through all three rules and ends as
// Normal.
TEST_F(UserQualityTest, OtherVipAnswersAreLevelZeroOrTheirNumber) {
  const struct {
    const char* name;
    const char* user_info;  // null: no file; "-": no library
    int level;
  } cases[] = {
      {"level 1", "{\"viplevel\":1}", 1},
      {"string", "{\"viplevel\":\"3\"}", 0},
      {"array root", "[2]", 0},
      {"no member", "{\"level\":2}", 0},
      {"not JSON", "viplevel 2", 0},
      {"no text", nullptr, 0},
      {"no library", "-", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A std::string cannot be built from a null pointer, so null is compared as "" and still
    // reaches InstallSampleLibrary as null.
    if (std::string(c.user_info == nullptr ? "" : c.user_info) == "-")
      fs::remove(Path(zpc_test::VipLibraryFile()));
    else
      InstallSampleLibrary(c.user_info);
    EXPECT_EQ(Detect(), Answer(popCtrl::kUserNormal,
                                       Lines{Rule1(c.level), Rule2(false, false), Rule3(false),
                                             Verdict("Normal")}));
  }
}

TEST_F(UserQualityTest, VipQueryGetsTheCallerAndTryNoOfThisMoment) {
  fs::copy_file(std::string(ZPC_VIPLIB_DIR) + "/answer/" + zpc_test::VipLibraryFile(),
                Path(zpc_test::VipLibraryFile()));
  hive_.Write(zpc_test::HiveKey("SOFTWARE\\Tarvel\\HalvorCommon\\Update", "\"TryNo\"=dword:3\n"));
  // Both start with values that the library must not see, so the 10001 and the 3 and 9 in its log
  // show that the detector sets them before each query.
  popCtrl::VipCallerId = 0;
  popCtrl::VipTryNo = -1;
  EXPECT_EQ(DetectUserQuality(), popCtrl::kUserVip2);
  hive_.Write(zpc_test::HiveKey("SOFTWARE\\Tarvel\\HalvorCommon\\Update", "\"TryNo\"=dword:9\n"));
  EXPECT_EQ(DetectUserQuality(), popCtrl::kUserVip2);
  const std::string log = zpc_test::ReadBytes(Path("viplib.log"));
  EXPECT_NE(log.find("init 10001 3\n"), std::string::npos) << log;
  EXPECT_NE(log.find("init 10001 9\n"), std::string::npos) << log;
  EXPECT_EQ(popCtrl::VipCallerId.load(), 10001);
  EXPECT_EQ(popCtrl::VipTryNo.load(), 9);
}

TEST_F(UserQualityTest, AvoidUserTypesAndWhiteAddressesAreSpecialIp) {
  WriteSpecialWebUser();  // rule 3 would hold
  for (const int type : {1, 2}) {
    SCOPED_TRACE(type);
    WriteUserType(type);
    EXPECT_EQ(Detect(), Answer(popCtrl::kUserSpecialIp,
                                       Lines{Rule1(0), Rule2(true, false), Verdict("SpecialIp")}));
  }
  WriteUserType(3);
  EXPECT_EQ(Detect(), Answer(popCtrl::kUserBbs, Lines{Rule1(0), Rule2(false, false),
                                                               Rule3(true), Verdict("bbs")}));

  // The detections above stored "not white", so without this reset the files written next would be
  // ignored.
  popCtrl::ResetWhiteIpCache();
  WriteWhiteListed();
  EXPECT_EQ(Detect(), Answer(popCtrl::kUserSpecialIp,
                                     Lines{Rule1(0), Rule2(false, true), Verdict("SpecialIp")}));
  WriteUserType(2);  // both parts are evaluated and logged
  EXPECT_EQ(Detect(), Answer(popCtrl::kUserSpecialIp,
                                     Lines{Rule1(0), Rule2(true, true), Verdict("SpecialIp")}));
}

TEST_F(UserQualityTest, WhiteIpIsCheckedOncePerProcessTheUserTypeEveryTime) {
  EXPECT_EQ(Detect().first, popCtrl::kUserNormal);
  EXPECT_EQ(WhiteIpCache.load(), popCtrl::kWhiteIpNo);
  WriteWhiteListed();
  EXPECT_EQ(Detect().second.at(1), Rule2(false, false));  // the first answer stands
  WriteUserType(2);
  EXPECT_EQ(Detect().second.at(1), Rule2(true, false));   // the type is read again
  fs::remove(Path("security/vxde/deconfig.ini"));
  EXPECT_EQ(Detect().first, popCtrl::kUserNormal);

  popCtrl::ResetWhiteIpCache();  // as a new load of the module
  EXPECT_EQ(Detect().first, popCtrl::kUserSpecialIp);
  EXPECT_EQ(WhiteIpCache.load(), popCtrl::kWhiteIpYes);
  // With both files gone a new check could not find the address white, so SpecialIp can only come
  // from the stored answer.
  fs::remove(Path("data/whiteurl.dat"));
  fs::remove(Path("data/netincrease_cfg.ini"));
  EXPECT_EQ(Detect().first, popCtrl::kUserSpecialIp);
}

TEST_F(UserQualityTest, SpecialWebUserIsBbs) {
  WriteSpecialWebUser();
  EXPECT_EQ(Detect(), Answer(popCtrl::kUserBbs, Lines{Rule1(0), Rule2(false, false),
                                                               Rule3(true), Verdict("bbs")}));
  // Moves the clock from March 1 to March 31, 40 days after the stored date.
  host_.env().Advance(30 * 86400);  // the window of 20 days has passed
  EXPECT_EQ(Detect().first, popCtrl::kUserNormal);
}

// Each step takes away what decided the one before: level 1 passes the decision on to rule 2, then
// type 0 passes it on to rule 3.
TEST_F(UserQualityTest, SameAnswersWithTheLogOff) {
  popCtrl::ResetDecisionLogForTesting();  // leaves the switch off
  InstallSampleLibrary("{\"viplevel\":2}");
  EXPECT_EQ(DetectUserQuality(), popCtrl::kUserVip2);
  InstallSampleLibrary("{\"viplevel\":1}");
  WriteUserType(2);
  EXPECT_EQ(DetectUserQuality(), popCtrl::kUserSpecialIp);
  WriteUserType(0);
  WriteSpecialWebUser();
  EXPECT_EQ(DetectUserQuality(), popCtrl::kUserBbs);
  EXPECT_FALSE(zpc_test::Exists(Path("popcontrol.log")));
}

TEST_F(UserQualityTest, ThreadsShareOneWhiteIpAnswerAndWholeLines) {
  WriteWhiteListed();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (DetectUserQuality() != popCtrl::kUserSpecialIp) ++wrong;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(WhiteIpCache.load(), popCtrl::kWhiteIpYes);
  const std::set<std::string> expected = {Rule1(0), Rule2(false, true), Verdict("SpecialIp")};
  const Lines lines = zpc_test::DecisionLogLines(host_.dir());
  // 4 threads times 10 detections times 3 lines (rule 1, rule 2, verdict); rule 3 adds none, since
  // the white address decides before it.
  EXPECT_EQ(lines.size(), 120u);
  // Lines of different threads may come in any order, so each is only looked up in the set; a line
  // mixed from two would not be found.
  for (const std::string& line : lines) EXPECT_EQ(expected.count(line), 1u) << line;
}

}  // namespace
