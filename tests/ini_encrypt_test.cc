#include "store/ini_encrypt.h"

#include <gtest/gtest.h>

#include <set>

#include "test_support.h"

namespace {

using popCtrl::ScrambleText;
using popCtrl::UnscrambleText;
using popCtrl::ZIniEncrypt;

TEST(IniEncryptTest, SubstitutionPermutesOneSetOfUnits) {
  const std::u16string set = u"0123456789abcdefghijklmnopqrstuvwxyz=";
  const std::u16string scrambled = ScrambleText(set);
  EXPECT_NE(scrambled, set);
  EXPECT_EQ(std::set<char16_t>(scrambled.begin(), scrambled.end()),
            std::set<char16_t>(set.begin(), set.end()));
  EXPECT_EQ(scrambled.find_first_of(u"\r\n"), std::u16string::npos);
}

TEST(IniEncryptTest, RoundTripsAndLeavesOtherUnits) {
  const std::u16string text = u"[com]\r\nc=12\r\nlsp=Pop \u4e2d\U0001F600 ABC\r\n";
  EXPECT_EQ(UnscrambleText(ScrambleText(text)), text);
  EXPECT_EQ(ScrambleText(u""), u"");
  EXPECT_EQ(UnscrambleText(u""), u"");
  const std::u16string untouched = u"[]\r\n ABC\u4e2d\U0001F600";
  EXPECT_EQ(ScrambleText(untouched), untouched);
  EXPECT_EQ(UnscrambleText(untouched), untouched);
}

TEST(IniEncryptTest, FileIsScrambledAndReadsBack) {
  zpc_test::TempDir dir;
  const std::u16string path = dir.UJoin("rec");
  ZIniEncrypt m;
  m.SetInt(u"5", u"c", 1);
  m.SetString(u"com", u"lsp", u"ABC");
  ASSERT_TRUE(m.Save(path));
  const std::string bytes = zpc_test::ReadBytes(dir.Join("rec"));
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.find("lsp"), std::string::npos);
  EXPECT_EQ(zpc_test::U(bytes.substr(3)), ScrambleText(u"[5]\r\nc=1\r\n[com]\r\nlsp=ABC\r\n"));

  ZIniEncrypt back;
  ASSERT_TRUE(back.Load(path, 0));
  EXPECT_EQ(back.GetInt(u"5", u"c", 0), 1);
  EXPECT_EQ(std::u16string(back.GetString(u"com", u"lsp", u"")), u"ABC");
}

}  // namespace
