// The avoid-users type and the special web-user window, over files in a
// temporary host folder, a temporary registry hive and a controlled clock.
#include "quality/special_web_user.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_hive.h"
#include "test_support.h"

namespace {

using popCtrl::GetDeconfigUserType;
using popCtrl::IsSpecialWebUser;
using popCtrl::IsWithinSpecialWindow;

constexpr int64_t kEarlyMarch1 = 1709253000;  // 2024-03-01 00:30:00 UTC
constexpr int64_t kLateMarch1 = 1709335800;   // 2024-03-01 23:30:00 UTC
constexpr char kRecommendKey[] = "software\\Tarvel\\antivirus\\recommend";

// A REG_EXPAND_SZ value line: the UTF-16LE bytes with the terminator.
std::string HiveExpandString(const std::string& name, const std::string& ascii) {
  std::string line = "\"" + name + "\"=hex(2):";
  for (char c : ascii + '\0') {
    char byte[8];
    std::snprintf(byte, sizeof byte, "%02x,00,", static_cast<unsigned char>(c));
    line += byte;
  }
  line.pop_back();
  return line + "\n";
}

class SpecialWebUserTest : public ::testing::Test {
 protected:
  SpecialWebUserTest() : hive_(host_.dir()) {
    host_.env().SetNow(kLateMarch1);
    hive_.Write("");
  }
  void WriteDate(const std::string& date) {
    hive_.Write(zpc_test::HiveKey(kRecommendKey, zpc_test::HiveString("SpecailWebEx", date)));
  }
  void WriteCloudConfig(const std::string& text) {
    zpc_test::WriteBytes(host_.dir().Join("cloudctrl.config"), text);
  }
  void WriteDeconfig(const std::string& text) {
    zpc_test::WriteBytes(host_.dir().Join("security/vxde/deconfig.ini"), text);
  }

  zpc_test::HostFixture host_;
  zpc_test::TempHive hive_;
};

TEST_F(SpecialWebUserTest, DeconfigUserType) {
  EXPECT_EQ(GetDeconfigUserType(), 0);  // no file
  const struct {
    std::string text;
    int32_t type;
  } cases[] = {
      {"[main]\r\nut=2\r\n", 2},
      {"[main]\nut = 2\n", 2},
      {"[ MAIN ]\nUT=1\n", 1},
      {"; written by the suite\n[main]\nut=3\n", 3},
      {"[main]\n; a comment\nut=2\n", 0},  // a bad line fails the whole load
      {"[main]\nother=2\n", 0},
      {"[other]\nut=2\n", 0},
      {"[main]\nut=2\n" + std::string(2 * 1024 * 1024, '\n'), 0},  // over 2 MiB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    WriteDeconfig(c.text);
    EXPECT_EQ(GetDeconfigUserType(), c.type);
  }
}

TEST_F(SpecialWebUserTest, WindowInWholeUtcDays) {
  WriteCloudConfig("[SpecailWebUser]\r\nEnable=1\r\n");
  // Late and early in the same UTC day: the same answers.
  for (const int64_t now : {kLateMarch1, kEarlyMarch1}) {
    host_.env().SetNow(now);
    const struct {
      const char* date;
      bool special;
    } cases[] = {
        {"2024-3-1", true},     // today
        {"2024-2-11", true},    // 19 days before, across the 29th of February
        {"2024-2-10", false},   // 20 days before: the default limit is 20
        {"2024-3-2", false},    // in the future
        {"2024-03-01", true},   // zeros are digits like any other
        {" 2024- 2- 11", true}, // blanks before the numbers are skipped
        {"2021-2-30", true},    // no such day: counted as zero days old
        {"2024/2/11", false},
        {"2024-2", false},
        {"2024-0-1", false},
        {"2024-13-1", false},
        {"2024-2-32", false},
        {"0-2-11", false},
        {"", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.date) + (now == kLateMarch1 ? " late" : " early"));
      WriteDate(c.date);
      EXPECT_EQ(IsSpecialWebUser(), c.special);
    }
  }
}

TEST_F(SpecialWebUserTest, SwitchAndLimit) {
  WriteDate("2024-3-1");
  EXPECT_FALSE(IsSpecialWebUser());  // no cloudctrl.config
  const struct {
    std::string config;
    const char* date;
    bool special;
  } cases[] = {
      {"[SpecailWebUser]\nEnable=1\n", "2024-3-1", true},
      {"[SpecailWebUser]\nEnable=1\nLimitDays=0\n", "2024-3-1", false},
      {"[SpecailWebUser]\nEnable=1\nLimitDays=0\n", "2021-2-30", false},
      {"[SpecailWebUser]\nEnable=1\nLimitDays=100\n", "2024-1-1", true},
      {"[SpecailWebUser]\nEnable=1\nLimitDays=-1\n", "2024-3-1", false},
      {"[SpecailWebUser]\nEnable=2\n", "2024-3-1", false},
      {"[SpecailWebUser]\nEnable=0\n", "2024-3-1", false},
      {"[SpecailWebUser]\nLimitDays=5\n", "2024-3-1", false},
      {"[SpecialWebUser]\nEnable=1\n", "2024-3-1", false},  // the suite's spelling only
      {"[specailwebuser]\nENABLE = 1\n", "2024-3-1", true},
      {"[SpecailWebUser]\nEnable=1\nbroken line\n", "2024-3-1", false},
      {"[SpecailWebUser]\nEnable=1\n" + std::string(2 * 1024 * 1024, ' '), "2024-3-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.substr(0, 50) + " / " + c.date);
    WriteCloudConfig(c.config);
    WriteDate(c.date);
    EXPECT_EQ(IsSpecialWebUser(), c.special);
  }
}

TEST_F(SpecialWebUserTest, RegistryDate) {
  WriteCloudConfig("[SpecailWebUser]\nEnable=1\n");
  std::u16string date;
  EXPECT_FALSE(popCtrl::ReadSpecialWebDate(&date));  // no key
  EXPECT_FALSE(IsSpecialWebUser());
  hive_.Write(zpc_test::HiveKey(kRecommendKey));
  EXPECT_FALSE(popCtrl::ReadSpecialWebDate(&date));  // no value
  hive_.Write(zpc_test::HiveKey(kRecommendKey, HiveExpandString("SpecailWebEx", "2024-3-1")));
  EXPECT_FALSE(popCtrl::ReadSpecialWebDate(&date));  // not REG_SZ
  EXPECT_FALSE(IsSpecialWebUser());
  hive_.Write(zpc_test::HiveKey(kRecommendKey, "\"SpecailWebEx\"=dword:00000001\n"));
  EXPECT_FALSE(IsSpecialWebUser());

  // Longer than the 256-character buffer: read whole, the first 255 kept.
  const std::string tail(300, 'x');
  WriteDate("2024-3-1" + tail);
  ASSERT_TRUE(popCtrl::ReadSpecialWebDate(&date));
  EXPECT_EQ(date.size(), 255u);
  EXPECT_EQ(date.substr(0, 9), u"2024-3-1x");
  EXPECT_TRUE(IsSpecialWebUser());
  // A day that only comes after the first 255 characters is cut off.
  WriteDate("2024-3-" + std::string(250, ' ') + "1");
  EXPECT_FALSE(IsSpecialWebUser());
  WriteDate("2024-3-" + std::string(240, ' ') + "1");
  EXPECT_TRUE(IsSpecialWebUser());
}

TEST_F(SpecialWebUserTest, WindowOfADateText) {
  EXPECT_TRUE(IsWithinSpecialWindow(u"2024-2-11", 20));
  EXPECT_FALSE(IsWithinSpecialWindow(u"2024-2-11", 19));
  EXPECT_TRUE(IsWithinSpecialWindow(u"2024-2-11 and more", 20));
  // Numbers that pass the first check but name no day count as age 0.
  EXPECT_TRUE(IsWithinSpecialWindow(u"-2024-2-11", 1));
  EXPECT_TRUE(IsWithinSpecialWindow(u"99999-2-11", 1));
  EXPECT_TRUE(IsWithinSpecialWindow(u"2024--2-11", 1));  // month -2
  EXPECT_TRUE(IsWithinSpecialWindow(u"99999999999-1-1", 1));
  EXPECT_FALSE(IsWithinSpecialWindow(u"99999999999-1-1", 0));
  EXPECT_FALSE(IsWithinSpecialWindow(u"+-2024-2-11", 1));  // no digits after a sign
}

}  // namespace
