/*
 * Checks the unit substitution that scrambles ini text, first on bare strings and then through a
 * saved file. The block forms are held to slower unit-at-a-time functions, which serve as the
 * reference for scrambling and unscrambling alike. The last test ties both to ZIniEncrypt, whose
 * file must be the scrambled form of the plain ini text behind an unscrambled byte order mark.
 */
#include "store/ini_encrypt.h"

#include <gtest/gtest.h>

#include <set>

#include "test_support.h"

namespace {

using popCtrl::ScrambleText;
using popCtrl::ScrambleTextUnitByUnit;
using popCtrl::UnscrambleText;
using popCtrl::UnscrambleTextUnitByUnit;
using popCtrl::ZIniEncrypt;

TEST(IniEncryptTest, SubstitutionPermutesOneSetOfUnits) {
  const std::u16string set = u"0123456789abcdefghijklmnopqrstuvwxyz=";
  const std::u16string scrambled = ScrambleText(set);
  EXPECT_NE(scrambled, set);
  // Equal sets mean the 37 distinct units give 37 distinct results, so no two collide and the
  // mapping can be undone. As '=' is among them, a stored key line loses its visible separator:
  // "c=0" becomes "htq".
  EXPECT_EQ(std::set<char16_t>(scrambled.begin(), scrambled.end()),
            std::set<char16_t>(set.begin(), set.end()));
  EXPECT_EQ(scrambled.find_first_of(u"\r\n"), std::u16string::npos);
}

TEST(IniEncryptTest, RoundTripsAndLeavesOtherUnits) {
  const std::u16string text = u"[com]\r\nc=12\r\nlsp=Pop \u4e2d\U0001F600 ABC\r\n";
  EXPECT_EQ(UnscrambleText(ScrambleText(text)), text);
  EXPECT_EQ(ScrambleText(u""), u"");
  EXPECT_EQ(UnscrambleText(u""), u"");
  // Capitals, brackets, blanks, line ends and non-ASCII units lie outside the set, so the line
  // structure survives scrambling.
  const std::u16string untouched = u"[]\r\n ABC\u4e2d\U0001F600";
  EXPECT_EQ(ScrambleText(untouched), untouched);
  EXPECT_EQ(UnscrambleText(untouched), untouched);
}

// The block form against the unit-at-a-time reference: every unit value,
// and texts whose tricky units (the edges of the rows of 16 the blocks look
// up by, units whose low byte is a mapped one, surrogates) sit at every
// place of a block and in the tail after the last whole block.
TEST(IniEncryptTest, BlockFormMatchesTheUnitByUnitReference) {
  std::u16string every(0x10000, u'\0');
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<char16_t>(i);
  ASSERT_EQ(ScrambleText(every), ScrambleTextUnitByUnit(every));
  ASSERT_EQ(UnscrambleText(every), UnscrambleTextUnitByUnit(every));
  // Without this, two forms that both returned their input unchanged would pass the comparisons
  // above.
  EXPECT_NE(ScrambleText(every), every);

  const std::u16string tricky[] = {
      u"0",
      u"=",
      u"z",
      u"{",
      u"/",
      u":",
      u"`",
      u"\x7f",
      u"\x80",
      u"\xff",
      u"\u0130",
      u"\u0161",
      u"\u0231",
      u"\u3d3d",
      u"\u7a7a",
      u"\u8030",
      u"\uff61",
      std::u16string(1, char16_t{0xD83D}),
      std::u16string(1, char16_t{0xDE00}),
      u"\U0001F600",
      u"\r\n",
      std::u16string(1, u'\0'),
  };
  for (const std::u16string& unit : tricky) {
    // Shifts the unit through 40 starting offsets; with 15 before and none after, "0" is the
    // sixteenth of 19 units.
    for (size_t before = 0; before < 40; ++before) {
      for (size_t after : {0, 1, 5, 15, 16, 17}) {
        const std::u16string text =
            std::u16string(before, u'a') + unit + std::u16string(after, u'5') + u"[p]";
        ASSERT_EQ(ScrambleText(text), ScrambleTextUnitByUnit(text)) << zpc_test::N(text);
        ASSERT_EQ(UnscrambleText(text), UnscrambleTextUnitByUnit(text)) << zpc_test::N(text);
        ASSERT_EQ(UnscrambleText(ScrambleText(text)), text) << zpc_test::N(text);
      }
    }
  }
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
  // A load after a save may take over the table that save left, so the byte comparison above is
  // what pins the stored form.
  ASSERT_TRUE(back.Load(path, 0));
  EXPECT_EQ(back.GetInt(u"5", u"c", 0), 1);
  EXPECT_EQ(std::u16string(back.GetString(u"com", u"lsp", u"")), u"ABC");
}

}  // namespace
