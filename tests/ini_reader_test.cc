// IniReader: the three encodings, the whole-load failures, and the numbers.
#include "quality/ini_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "test_support.h"

namespace {

using popCtrl::IniReader;
using zpc_test::Utf16LeBytes;

class IniReaderTest : public ::testing::Test {
 protected:
  bool Load(const std::string& bytes, int32_t encoding) {
    zpc_test::WriteBytes(path(), bytes);
    return reader_.LoadFile(zpc_test::U(path()), encoding);
  }
  std::string path() const { return dir_.Join("file.ini"); }

  zpc_test::TempDir dir_;
  IniReader reader_;
};

TEST_F(IniReaderTest, ReadsEachEncoding) {
  ASSERT_TRUE(Load("\xEF\xBB\xBF; note\r\n[Main]\r\nUT = 2\r\n", popCtrl::kIniUtf8));
  EXPECT_EQ(reader_.ReadInt(u"main", u"ut", 0), 2);
  EXPECT_EQ(reader_.ReadInt(u"MAIN", u"Ut", 0), 2);  // names fold

  // U+00E9 in the ANSI code page: UTF-8 in the C locale the tests run in on
  // POSIX, one byte in the Windows code page of a Western system.
  const std::string e_acute =
      popCtrl::platform::AnsiCodePageName() == "UTF-8" ? "\xC3\xA9" : "\xE9";
  ASSERT_EQ(popCtrl::platform::AnsiToUtf16(e_acute), u"\u00E9");
  ASSERT_TRUE(Load("[s" + e_acute + "]\nk=7\n", popCtrl::kIniAnsi));
  EXPECT_EQ(reader_.ReadInt(u"s\u00E9", u"k", 0), 7);

  ASSERT_TRUE(Load("\xFF\xFE" + Utf16LeBytes(u"[s]\r\nk=-5\r\n") + "\x01", popCtrl::kIniUtf16Le));
  EXPECT_EQ(reader_.ReadInt(u"s", u"k", 0), -5);  // the odd last byte is dropped
  // A zero character ends the text.
  ASSERT_TRUE(Load(Utf16LeBytes(u"[s]\nk=1\n") + std::string(2, '\0') + Utf16LeBytes(u"j=2\n"),
                   popCtrl::kIniUtf16Le));
  EXPECT_EQ(reader_.ReadInt(u"s", u"j", 99), 99);

  EXPECT_FALSE(Load("[s]\nk=1\n", 4));
  EXPECT_FALSE(Load("[s]\nk=1\n", 0));
}

TEST_F(IniReaderTest, NumbersAndDefaults) {
  ASSERT_TRUE(Load("[s]\na=12abc\nb=abc\nc=\nd=  -3\ne=1\ne=4\n", popCtrl::kIniUtf8));
  EXPECT_EQ(reader_.ReadInt(u"s", u"a", 9), 12);
  EXPECT_EQ(reader_.ReadInt(u"s", u"b", 9), 0);
  EXPECT_EQ(reader_.ReadInt(u"s", u"c", 9), 0);  // present, no digits
  EXPECT_EQ(reader_.ReadInt(u"s", u"d", 9), -3);
  EXPECT_EQ(reader_.ReadInt(u"s", u"e", 9), 4);  // the later one wins
  EXPECT_EQ(reader_.ReadInt(u"s", u"missing", 9), 9);
  EXPECT_EQ(reader_.ReadInt(u"other", u"a", 9), 9);
}

TEST_F(IniReaderTest, WholeLoadFailures) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"two bytes", "[]"},
      {"no section", "k=1\nj=2\n"},
      {"comment after the header", "[main]\n; a comment\nut=2\n"},
      {"bare word", "[main]\nut=2\nword\n"},
      {"empty section name", "[ ]\nut=2\n"},
      {"line starting with =", "[main]\n=2\n"},
      {"zero before any text", std::string("\0[main]\nut=2\n", 13)},
      {"over 2 MiB", "[main]\nut=2\n" + std::string(2 * 1024 * 1024, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Load(c.bytes, popCtrl::kIniUtf8));
  }
  EXPECT_FALSE(reader_.LoadFile(dir_.UJoin("missing.ini"), popCtrl::kIniUtf8));
  // Exactly 2 MiB is read.
  std::string full = "[main]\nut=2\n";
  full.resize(2 * 1024 * 1024, ' ');
  EXPECT_TRUE(Load(full, popCtrl::kIniUtf8));
  // A comment before the first section is ignored.
  EXPECT_TRUE(Load("; a comment\n[main]\nut=2\n", popCtrl::kIniUtf8));
}

}  // namespace
