#include "store/ini_wrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.h"
#include "platform/portable/utf.h"
#include "store/ini_encrypt.h"
#include "store/ini_load_cache_testing.h"
#include "support/wide_text.h"
#include "test_support.h"

namespace {

using popCtrl::ZIniWrapEx;
using zpc_test::ReadBytes;
using zpc_test::TempDir;
using zpc_test::U;
using zpc_test::WriteBytes;

std::string Get(const ZIniWrapEx& m, const char16_t* s, const char16_t* k) {
  const char16_t* v = m.GetString(s, k, nullptr);
  return v == nullptr ? "<absent>" : zpc_test::N(v);
}

std::string Rendered(ZIniWrapEx& m) {
  std::u16string out;
  EXPECT_TRUE(m.Serialize(&out));
  return zpc_test::N(out);
}

struct ParseCase {
  const char* name;
  const char16_t* text;
  bool consumed;         // ParseText's result
  const char* rendered;  // the table afterwards
};

class ParseTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTextTest, StoresWhatTheRulesAllow) {
  const ParseCase& c = GetParam();
  ZIniWrapEx m;
  EXPECT_EQ(m.ParseText(c.text) != 0, c.consumed);
  EXPECT_EQ(Rendered(m), c.rendered);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTextTest,
    ::testing::Values(
        ParseCase{"LastLineWithoutLf", u"[A]\nKey=Value", true, "[a]\r\nkey=Value\r\n"},
        ParseCase{"LinesBeforeFirstBracketIgnored", u"x=1\n[s]\nk=v", true, "[s]\r\nk=v\r\n"},
        ParseCase{"JunkLineEndsParsing", u"[s]\nk=1\njunk\nm=2", false, "[s]\r\nk=1\r\n"},
        ParseCase{"SpacesInsideBracketsTrimmed", u"[  s  ]\nk=v", true, "[s]\r\nk=v\r\n"},
        ParseCase{"TabInsideBracketsKept", u"[\ts]\nk=v", true, "[\ts]\r\nk=v\r\n"},
        ParseCase{"LaterEqualsBelongToValue", u"[s]\nk = v = w", true, "[s]\r\nk=v = w\r\n"},
        ParseCase{"LineStartingWithEqualsEnds", u"[s]\na=1\n=v\nb=2", false, "[s]\r\na=1\r\n"},
        ParseCase{"LastValueWins", u"[s]\nk=1\n[t]\nx=0\n[S]\nK=2", true,
                  "[s]\r\nk=2\r\n[t]\r\nx=0\r\n"},
        ParseCase{"KeysFoldTogether", u"[s]\nB=1\nb=2", true, "[s]\r\nb=2\r\n"},
        ParseCase{"HeaderWithoutKeysLeavesNothing", u"[empty]\n[s]\nk=v", true,
                  "[s]\r\nk=v\r\n"},
        ParseCase{"EmptyBracketsEnd", u"[s]\nk=v\n[ ]\nm=1", false, "[s]\r\nk=v\r\n"},
        ParseCase{"SemicolonLineEnds", u"[s]\n;comment\nk=v", false, ""},
        ParseCase{"SemicolonKeyIsAKey", u"[s]\n;k=v", true, "[s]\r\n;k=v\r\n"},
        ParseCase{"NoBracketAtAll", u"k=v\nm=1", false, ""},
        ParseCase{"EmptyValueKept", u"[s]\nk=", true, "[s]\r\nk=\r\n"},
        ParseCase{"BracketInsideValueStartsParsing", u"k=a[b]\nx=1\n[s]\nm=2", true,
                  "[b]\r\nx=1\r\n[s]\r\nm=2\r\n"},
        // White space of every locale; LinesTrimTheCLibrarysWhiteSpace has the rest.
        ParseCase{"WhiteSpaceTrimmedAroundLines", u"  [s]\t\n\t k =  v \f\v\n", true,
                  "[s]\r\nk=v\r\n"},
        ParseCase{"OrderedByUnitsPrefixFirst", u"[b]\nk=1\n[ab]\nk=2\n[a]\nk=3\n[\u00e9]\nk=4",
                  true, "[a]\r\nk=3\r\n[ab]\r\nk=2\r\n[b]\r\nk=1\r\n[\u00e9]\r\nk=4\r\n"},
        ParseCase{"OnlyAsciiLettersFold", u"[\u00c9X]\nK=1", true, "[\u00c9x]\r\nk=1\r\n"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// What a parse left in a model, as far as it can be seen: every value that
// a line of the text may have stored, the rendered table, and the section
// where keys of a text without a header would go.
std::string Seen(ZIniWrapEx& m, const std::u16string& text) {
  std::string out = Rendered(m);
  popCtrl::ScanIniText(text, [&](const popCtrl::IniLine& line) {
    if (line.kind != popCtrl::IniLineKind::kKey) return;
    out += "|" + zpc_test::N(line.section) + "/" + zpc_test::N(line.key) + "=" +
           Get(m, line.section.c_str(), line.key.c_str());
  });
  m.ParseText(u"[next=1");
  return out + "|next under:" + Get(m, u"", u"[next") + "," + Rendered(m);
}

// The block scans of ParseText against the line-by-line reference, on lines
// that the rules treat apart, each moved across the 64-unit blocks of the
// scans by lines of growing length before it, alone and after a text that
// filled the table first.
TEST(IniWrapTest, FastParseMatchesTheLineByLineReference) {
  const std::u16string nul(1, u'\0');
  const std::u16string cases[] = {
      u"[s]\nk=v",
      u"k=1\nm=2\n[s]\nk=v\n",                         // keys before the first '['
      u"[a=1\nb=2\n[s]\nk=v",                          // keys of the empty section
      u"[s]\nk=1\n[t]\nk=2\n[s]\nk=3\nK=4\n[T]\nk=5",  // repeated sections and keys
      u"[b]\nk=1\n[a]\nz=1\ny=2\n[a]\nx=3",            // out of order
      u"[s]\n\n  \t\n\nk=v\n;comment\nm=1",            // blank and comment lines
      u"[s]\r\nk=v\r\nm=w\r\n",
      u"[s]\rk=v\rm=w",
      u"[s]\n\rk=v\r\r\n",
      u"[s]" + nul + u"\nk=v" + nul + u"w\nk" + nul + u"=1\n" + nul + u"\n[t]\nn=2",
      u"[]\nk=v",
      u"[ ]\nk=v",
      u"[s]\n=v\nk=1",
      u"[s]\n =v",
      u"[s]\n\t=v",
      u"  [ s ]  \n  k  =  v  \n\u3000m\u3000=\u00a0w\u00a0\n\tn\t=\tx\t",
      u"[SeC]\nKeY=VaL\nAB CD=EF\n[MiXeD CaSe]\nX=1",
      u"[a]b=1\na]=2\n[x]]\nk=1\n[[y]\nk=2\n[z",
      u"[s]\nk==v\nm=v=w\n==\n",
      u"[a\\b]\nk\\=1\n[c]d]\ne=f",
      u"[\u00e9]\n\u00c9=1\n[\u4e2d]\n\u6587=\u5b57\n[\U0001F600]\nk=\U0001F600",
      u"[s]\nk=\x7f\n\x7f=1\nm=\x01\x1f",
      u"k=a[b]\nx=1\n[s]\nm=2",
      u"[s]\n" + std::u16string(100, u'k') + u"=" + std::u16string(5000, u'v') + u"\n[" +
          std::u16string(70, u'n') + u"]\nk=1\n" + std::u16string(200, u' ') + u"\nz=2",
      u"[s]\nk=v\n\u2028\nm=1\n\u0085\nn=2",
      // names that share four units and more, in and out of order
      u"[pop000002]\nk=1\n[pop000001]\nk=2\n[pop000001]\nk=3\n[pop0000010]\nk=4\n[pop000]\nk=5"
      u"\n[pop00000]\nk=6\n[pop00000]\nabcdefgh2=1\nabcdefgh1=2\nabcdefgh1=3\nabcdefgh=4\nabcd=5"
      u"\nabcde2gh=6\nabcde1gh=7",
      u"[zz2345678]\nk=1\n[zz1345678]\nk=2",
      u"[s]\nabcde2gh=1\nabcde1gh=2",
      // more entries than the parser makes room for at first
      [] {
        std::u16string many = u"[s]\n";
        for (int i = 0; i < 600; ++i) many += u"k" + popCtrl::FormatInt(i) + u"=1\n";
        return many + u"[t]\nk=2\nk1=3\n";
      }(),
  };
  for (const std::u16string& text : cases) {
    for (size_t pad : {0, 1, 7, 8, 30, 55, 56, 57, 62, 63, 64, 65, 120, 127, 128, 129}) {
      const std::u16string moved = u"[pad]\nk=" + std::u16string(pad, u'p') + u"\n" + text;
      for (bool filled : {false, true}) {
        ZIniWrapEx fast, reference;
        if (filled) {
          fast.ParseText(u"[s]\nk=old\nz=0\n[zz]\nq=1");
          reference.ParseTextLineByLine(u"[s]\nk=old\nz=0\n[zz]\nq=1");
        }
        const std::u16string& input = pad == 0 ? text : moved;
        ASSERT_EQ(fast.ParseText(input), reference.ParseTextLineByLine(input))
            << zpc_test::N(input);
        ASSERT_EQ(Seen(fast, input), Seen(reference, input)) << zpc_test::N(input);
      }
    }
  }
}

TEST(IniWrapTest, GetIntReadsLeadingDecimal) {
  ZIniWrapEx m;
  m.ParseText(u"[s]\na=12abc\nb=-5\nc=\nd=  7\ne=x1\nf=99999999999\ng=-1");
  EXPECT_EQ(m.GetInt(u"s", u"a", 42), 12);
  EXPECT_EQ(m.GetInt(u"s", u"b", 42), -5);
  EXPECT_EQ(m.GetInt(u"s", u"c", 42), 0);
  EXPECT_EQ(m.GetInt(u"s", u"d", 42), 7);
  EXPECT_EQ(m.GetInt(u"s", u"e", 42), 0);
  EXPECT_EQ(m.GetInt(u"s", u"f", 42), 2147483647);
  EXPECT_EQ(static_cast<uint32_t>(m.GetInt(u"s", u"g", 42)), 4294967295u);
  EXPECT_EQ(m.GetInt(u"s", u"missing", 42), 42);
  EXPECT_EQ(m.GetInt(u"nosection", u"a", 42), 42);
  EXPECT_EQ(m.GetInt(u"S", u"A", 42), 12);
}

// Lines, and the blanks GetInt skips, are trimmed with the C library's wide
// white-space test in the locale in force at the time: what it counts goes,
// the rest stays part of the key or value. (A fixed table once trimmed
// U+0085 too, which neither glibc nor msvcrt counts, and glibc's no-break
// spaces.)
TEST(IniWrapTest, LinesTrimTheCLibrarysWhiteSpace) {
  const char16_t units[] = {0x85, 0xA0, 0x1680, 0x2007, 0x2028, 0x202F, 0x3000, 0xFEFF};
  auto check = [&](const char* locale) {
    SCOPED_TRACE(locale);
    for (char16_t c : units) {
      SCOPED_TRACE(static_cast<int>(c));
      const std::u16string u(1, c);
      ZIniWrapEx m;
      ASSERT_TRUE(m.ParseText(u"[s]\n" + u + u"k=v" + u + u"\nn=" + u + u"5"));
      const bool space = std::iswspace(static_cast<wint_t>(c)) != 0;
      const std::u16string key = space ? u"k" : u + u"k";
      EXPECT_EQ(Get(m, u"s", key.c_str()), space ? "v" : zpc_test::N(u"v" + u));
      EXPECT_EQ(m.GetInt(u"s", u"n", -1), space ? 5 : 0);
    }
  };
  check("the process's locale");
  // Where the library has another locale to offer, the test follows it.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) check("C.UTF-8");
  std::setlocale(LC_CTYPE, before.c_str());
}

TEST(IniWrapTest, SetAndGetIgnoreCaseOfNames) {
  ZIniWrapEx m;
  const char16_t def[] = u"default";
  EXPECT_EQ(m.GetString(u"s", u"k", def), def);  // the default pointer itself
  m.SetString(u"Com", u"LT", u"Mixed Case");
  m.SetInt(u"com", u"c", -1);
  m.SetString(u"5", u"LSP", u"Pop A");
  EXPECT_EQ(Get(m, u"COM", u"lt"), "Mixed Case");
  EXPECT_EQ(Get(m, u"com", u"C"), "-1");
  EXPECT_EQ(Get(m, u"5", u"lsp"), "Pop A");
  m.SetString(u"com", u"lt", u"2");
  EXPECT_EQ(Rendered(m), "[5]\r\nlsp=Pop A\r\n[com]\r\nc=-1\r\nlt=2\r\n");
}

TEST(IniWrapTest, SetStringWithTextTakenFromTheModel) {
  ZIniWrapEx m;
  m.ParseText(u"[s]\nk=value");
  // The arguments point into the model's own storage, which the set may grow.
  for (int i = 0; i < 100; ++i) m.SetString(u"t" + std::u16string(1, u'a' + i % 26), u"k",
                                            m.GetString(u"s", u"k", u""));
  EXPECT_EQ(Get(m, u"tz", u"k"), "value");
  m.SetString(u"s", u"k", m.GetString(u"s", u"k", u""));
  EXPECT_EQ(Get(m, u"s", u"k"), "value");
}

TEST(IniWrapTest, ParseTextAddsToTheTable) {
  ZIniWrapEx m;
  m.ParseText(u"[a]\nx=1\ny=1");
  m.ParseText(u"[a]\ny=2\n[b]\nz=3");
  EXPECT_EQ(Rendered(m), "[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n");
  // The current section carries over into a text whose first line is no header.
  m.ParseText(u"[c=4");
  EXPECT_EQ(Get(m, u"b", u"[c"), "4");
}

// A key read before any header belongs to the empty section, which no line
// can name: rendering it as "[]" would end the next load there and lose the
// sections after it.
TEST(IniWrapTest, KeysWithoutSectionAreNotRendered) {
  ZIniWrapEx m;
  m.ParseText(u"[a=1\n[z]\nk=v");
  EXPECT_EQ(Get(m, u"", u"[a"), "1");
  EXPECT_EQ(Rendered(m), "[z]\r\nk=v\r\n");
}

class IniFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::u16string Path(const std::string& rel) { return dir_.UJoin(rel); }
};

TEST_F(IniFileTest, SaveWritesBomAndCrLf) {
  ZIniWrapEx m;
  m.SetString(u"Com", u"LT", u"5");
  ASSERT_TRUE(m.Save(Path("f.ini")));
  EXPECT_EQ(ReadBytes(dir_.Join("f.ini")), "\xEF\xBB\xBF[com]\r\nlt=5\r\n");
}

TEST_F(IniFileTest, LineEndsAndBomLoadAlike) {
  for (const char* bytes : {"[s]\r\nk=v\r\n", "[s]\nk=v\n", "[s]\rk=v\r", "\xEF\xBB\xBF[s]\nk=v"}) {
    WriteBytes(dir_.Join("f.ini"), bytes);
    ZIniWrapEx m;
    ASSERT_TRUE(m.Load(Path("f.ini"), 0)) << bytes;
    EXPECT_EQ(Rendered(m), "[s]\r\nk=v\r\n") << bytes;
  }
}

TEST_F(IniFileTest, SizeLimitIsExactly2MiB) {
  const std::string head = "[s]\nk=v\n";
  for (size_t size : {size_t{2097152}, size_t{2097153}}) {
    WriteBytes(dir_.Join("big.ini"), head + std::string(size - head.size(), ' '));
    ZIniWrapEx m;
    m.SetString(u"old", u"k", u"v");
    const BOOL loaded = m.Load(Path("big.ini"), 0);
    if (size == 2097152) {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(Get(m, u"s", u"k"), "v");
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(m.empty());
      EXPECT_EQ(m.last_load(), popCtrl::IniLoadResult::kTooLarge);
    }
  }
}

TEST_F(IniFileTest, ZeroByteEndsTheTextAndBadUtf8BecomesReplacement) {
  WriteBytes(dir_.Join("f.ini"), std::string("[s]\na=x\xC3(\xFFy\nb=1\0\nc=2", 20));
  ZIniWrapEx m;
  ASSERT_TRUE(m.Load(Path("f.ini"), 0));
  EXPECT_EQ(m.GetString(u"s", u"a", nullptr), std::u16string(u"x\uFFFD(\uFFFDy"));
  EXPECT_EQ(Get(m, u"s", u"b"), "1");
  EXPECT_EQ(Get(m, u"s", u"c"), "<absent>");
}

TEST_F(IniFileTest, ManyThreeByteCharactersSaveWhole) {
  ZIniWrapEx m;
  const std::u16string value(100000, u'\u4e2d');
  m.SetString(u"s", u"k", value);
  ASSERT_TRUE(m.Save(Path("f.ini")));
  EXPECT_EQ(ReadBytes(dir_.Join("f.ini")).size(), 3 + 5 + 2 + 300000 + 2u);
  ZIniWrapEx back;
  ASSERT_TRUE(back.Load(Path("f.ini"), 0));
  EXPECT_EQ(back.GetString(u"s", u"k", nullptr), value);
}

TEST_F(IniFileTest, LongLinesAndManySectionsRoundTrip) {
  ZIniWrapEx m;
  for (int i = 0; i < 1000; ++i)
    for (const char16_t* key : {u"c", u"lt", u"vc", u"cns"})
      m.SetInt(u"pop" + popCtrl::FormatInt(i), key, i);
  m.SetString(u"long", u"k", std::u16string(1 << 20, u'x'));
  ASSERT_TRUE(m.Save(Path("f.ini")));
  ZIniWrapEx back;
  ASSERT_TRUE(back.Load(Path("f.ini"), 0));
  std::u16string a, b;
  m.Serialize(&a);
  back.Serialize(&b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(back.GetInt(u"pop999", u"cns", -1), 999);
}

TEST_F(IniFileTest, MissingFileWithAndWithoutCreate) {
  ZIniWrapEx m;
  EXPECT_FALSE(m.Load(Path("no/such.ini"), 0));
  EXPECT_EQ(m.last_load(), popCtrl::IniLoadResult::kMissing);
  EXPECT_FALSE(zpc_test::Exists(dir_.Join("no")));

  m.SetString(u"kept", u"k", u"v");
  EXPECT_TRUE(m.Load(Path("a/b/c.ini"), 1));
  EXPECT_EQ(m.last_load(), popCtrl::IniLoadResult::kCreated);
  EXPECT_TRUE(zpc_test::Exists(dir_.Join("a/b/c.ini")));
  EXPECT_EQ(Get(m, u"kept", u"k"), "v");  // the create branch leaves the table
}

TEST_F(IniFileTest, CreateFileWithFolderResults) {
  EXPECT_EQ(popCtrl::CreateFileWithFolder(u"nofolder"), E_INVALIDARG);
  EXPECT_EQ(popCtrl::CreateFileWithFolder(Path("x/y")), S_OK);
  EXPECT_TRUE(popCtrl::CreateFileWithFolder(Path("x/y")) < 0);  // exists already
  WriteBytes(dir_.Join("plain"), "");
  EXPECT_TRUE(popCtrl::CreateFileWithFolder(Path("plain/sub")) < 0);
}

// Loads of unchanged bytes share one parse; nothing of it may show where the
// bytes, the model's kind or its starting point differ, or after a change.
TEST_F(IniFileTest, LoadsOfTheSameBytesShareNothingVisible) {
  const std::u16string path = Path("f.ini");
  WriteBytes(dir_.Join("f.ini"), "[s]\nk=1\nm=a\n");
  const auto time = std::filesystem::last_write_time(dir_.Join("f.ini"));
  ZIniWrapEx first, second;
  ASSERT_TRUE(first.Load(path, 0));
  ASSERT_TRUE(second.Load(path, 0));
  // A change to one model is its own.
  first.SetString(u"s", u"k", u"2");
  first.SetString(u"t", u"n", u"3");
  EXPECT_EQ(Get(first, u"s", u"k"), "2");
  EXPECT_EQ(Get(second, u"s", u"k"), "1");
  EXPECT_EQ(Get(second, u"t", u"n"), "<absent>");
  ZIniWrapEx third;
  ASSERT_TRUE(third.Load(path, 0));
  EXPECT_EQ(Rendered(third), "[s]\r\nk=1\r\nm=a\r\n");

  // The same size and time stamp, other bytes: read anew.
  WriteBytes(dir_.Join("f.ini"), "[s]\nk=9\nm=b\n");
  std::filesystem::last_write_time(dir_.Join("f.ini"), time);
  ASSERT_TRUE(second.Load(path, 0));
  EXPECT_EQ(Rendered(second), "[s]\r\nk=9\r\nm=b\r\n");

  // The scrambled model reads the same bytes its own way.
  WriteBytes(dir_.Join("f.ini"), "[g]\nhtq\n");  // "[s]" "c=0" scrambled
  ZIniWrapEx plain;
  ASSERT_TRUE(plain.Load(path, 0));
  EXPECT_EQ(Rendered(plain), "");
  popCtrl::ZIniEncrypt scrambled;
  ASSERT_TRUE(scrambled.Load(path, 0));
  EXPECT_EQ(Get(scrambled, u"s", u"c"), "0");

  // Text before the first section line goes under the section the model
  // last parsed: a model that parsed "[a]" reads "[b=1" as a key of "a".
  WriteBytes(dir_.Join("f.ini"), "[b=1\n");
  ZIniWrapEx fresh, after_a;
  ASSERT_TRUE(fresh.Load(path, 0));
  after_a.ParseText(u"[a]\nx=1");
  ASSERT_TRUE(after_a.Load(path, 0));
  EXPECT_EQ(Get(after_a, u"a", u"[b"), "1");
  EXPECT_EQ(Get(fresh, u"a", u"[b"), "<absent>");
  EXPECT_EQ(Get(fresh, u"", u"[b"), "1");
}

// A save leaves its table for the next load of the same bytes, but only
// when parsing those bytes gives that table back: a name or value whose line
// reads otherwise leaves the next load to parse.
struct SavedEntryCase {
  const char* name;
  std::u16string_view section, key, value;
  bool reads_back;
};

const SavedEntryCase kSavedEntryCases[] = {
    {"plain", u"s", u"k", u"v", true},
    {"folded names", u"S", u"K", u"V", true},
    {"inner blanks, '=' in the value", u"s t", u"k\tj\t", u"a =b", true},
    {"empty value", u"s", u"k", u"", true},
    {"bracket names", u"a]b", u"[k", u"v", true},
    {"surrogate pair", u"s", u"k", u"\U0001F600", true},
    {"value with a leading space", u"s", u"k", u" v", false},
    {"value with a trailing tab", u"s", u"k", u"v\t", false},
    // As the C library's test has it in this process's locale (glibc's C
    // locale: not white space, so it reads back).
    {"value with a trailing ideographic space", u"s", u"k", u"v\u3000",
     !popCtrl::IsWideSpace(u'\u3000')},
    {"value with LF", u"s", u"k", u"a\nb", false},
    {"value with CR", u"s", u"k", u"a\rb", false},
    {"value with a zero unit", u"s", u"k", std::u16string_view(u"a\0b", 3), false},
    {"lone high surrogate", u"s", u"k", u"a\xD83D", false},
    {"lone low surrogate", u"s", u"k", u"\xDE00z", false},
    {"key with '='", u"s", u"k=j", u"v", false},
    {"key with a leading tab", u"s", u"\tk", u"v", false},
    {"key with a trailing space", u"s", u"k ", u"v", false},
    {"key line that reads as a section", u"s", u"[k", u"v]", false},
    {"section with a trailing space", u"s ", u"k", u"v", false},
    {"empty section", u"", u"k", u"v", false},
};

template <class Model>
void CheckSavedEntry(const std::u16string& path, const SavedEntryCase& c) {
  Model saved;
  saved.SetString(u"n", u"k", u"1");
  saved.SetString(c.section, c.key, c.value);
  ASSERT_TRUE(saved.Save(path));
  Model loaded;
  ASSERT_TRUE(loaded.Load(path, 0));
  // What a parse of the file makes of it, with no load before it to reuse.
  const std::string bytes = ReadBytes(popCtrl::platform::Utf16ToUtf8(path));
  std::u16string text;
  popCtrl::DecodeIniFileBytes(bytes.data(), bytes.size(), true, &text);
  Model parsed;
  parsed.ParseText(text);
  EXPECT_EQ(Rendered(loaded), Rendered(parsed));
  const std::u16string s(c.section), k(c.key);
  EXPECT_EQ(Get(loaded, s.c_str(), k.c_str()), Get(parsed, s.c_str(), k.c_str()));
  // The load shares the saved table, strings and all, only when it reads back.
  EXPECT_EQ(loaded.GetString(u"n", u"k", nullptr) == saved.GetString(u"n", u"k", nullptr),
            c.reads_back);
}

TEST_F(IniFileTest, ANextLoadTakesTheSavedTableOnlyWhenItReadsBack) {
  const std::u16string path = Path("f.ini");
  for (const SavedEntryCase& c : kSavedEntryCases) {
    SCOPED_TRACE(c.name);
    CheckSavedEntry<ZIniWrapEx>(path, c);
    CheckSavedEntry<popCtrl::ZIniEncrypt>(path, c);
  }

  // Keys read before any section line are not saved.
  ZIniWrapEx parsed;
  parsed.ParseText(u"[a=1\n[z]\nk=v");
  ASSERT_TRUE(parsed.Save(path));
  ZIniWrapEx loaded;
  ASSERT_TRUE(loaded.Load(path, 0));
  EXPECT_EQ(Get(loaded, u"", u"[a"), "<absent>");
  EXPECT_EQ(Get(loaded, u"z", u"k"), "v");

  // Another process's rewrite after the save, to the same size and time
  // stamp, is read.
  ZIniWrapEx saved;
  saved.SetString(u"s", u"k", u"1");
  ASSERT_TRUE(saved.Save(path));
  const auto time = std::filesystem::last_write_time(dir_.Join("f.ini"));
  WriteBytes(dir_.Join("f.ini"), "\xEF\xBB\xBF[s]\r\nk=2\r\n");
  std::filesystem::last_write_time(dir_.Join("f.ini"), time);
  ASSERT_TRUE(loaded.Load(path, 0));
  EXPECT_EQ(Get(loaded, u"s", u"k"), "2");
}

// Models on many threads load one path while another thread rewrites it
// between two texts of the same size and saves it from a model: each load
// reads one text whole, and each model's changes stay its own.
TEST_F(IniFileTest, ThreadsLoadAndChangeWhileTheFileIsRewritten) {
  const std::u16string path = Path("f.ini");
  const std::string texts[2] = {"[s]\na=1\nb=1\n", "[s]\na=2\nb=2\n"};
  WriteBytes(dir_.Join("f.ini"), texts[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, leaked{0};
  std::thread writer([&] {
    popCtrl::platform::Env* env = popCtrl::platform::Env::Get();
    // Saves, whose table the readers' next loads may take over while the
    // writer goes on changing its model.
    ZIniWrapEx saved;
    for (int i = 0; i < 300; ++i) {
      if (i % 3 == 2) {
        saved.SetInt(u"s", u"a", i);
        saved.SetInt(u"s", u"b", i);
        saved.Save(path);
        continue;
      }
      const std::string& t = texts[i % 2];
      env->WriteFileAtomic(path, t.data(), t.size());
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      ZIniWrapEx m;
      do {
        if (!m.Load(path, 0)) continue;
        const int32_t a = m.GetInt(u"s", u"a", 0);
        if (a != m.GetInt(u"s", u"b", -1)) ++torn;
        m.SetInt(u"s", u"b", 100 + r);
        if (m.GetInt(u"s", u"b", 0) != 100 + r) ++leaked;
      } while (!stop);
    });
  }
  writer.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(leaked.load(), 0);
  ZIniWrapEx last;
  ASSERT_TRUE(last.Load(path, 0));
  EXPECT_EQ(last.GetInt(u"s", u"b", 0), last.GetInt(u"s", u"a", -1));
}

// A save that fails must leave the previous file whole.
// What a table holds, in storage: what parsing its own save takes.
size_t StorageOfItsSave(ZIniWrapEx& m) {
  std::u16string text;
  m.Serialize(&text);
  ZIniWrapEx parsed;
  parsed.ParseText(text);
  return parsed.storage_bytes();
}

// However often values change, and whatever else a file holds besides its
// entries, a table's storage stays within a few times what it holds (and the
// little dead text that is never worth compacting), and reads as before.
TEST_F(IniFileTest, StorageStaysWithinAFewTimesWhatTheTableHolds) {
  const std::u16string path = Path("f.ini");
  auto section = [](int i) { return u"pop" + popCtrl::FormatInt(i % 200); };
  // A value of 100 units, a new one for each i.
  auto value = [](int i) { return std::u16string(94, u'v') + popCtrl::FormatInt(100000 + i); };
  auto fill = [&](ZIniWrapEx& m) {
    for (int i = 0; i < 200; ++i) {
      m.SetInt(section(i), u"c", i);
      m.SetString(section(i), u"lsp", value(i));
    }
  };
  struct Case {
    const char* name;
    // Changes the model; returns the most storage the model took meanwhile.
    std::function<size_t(ZIniWrapEx&)> run;
  };
  const Case cases[] = {
      {"a process alone loading, changing and saving its file",
       [&](ZIniWrapEx& m) {
         fill(m);
         EXPECT_TRUE(m.Save(path));
         size_t most = 0;
         for (int i = 0; i < 500; ++i) {
           // Each load takes the table the last save left; each change
           // copies it.
           EXPECT_TRUE(m.Load(path, 0));
           for (int j = 0; j < 10; ++j) m.SetString(section(i + j), u"lsp", value(10 * i + j));
           EXPECT_TRUE(m.Save(path));
           most = std::max(most, m.storage_bytes());
         }
         return most;
       }},
      {"a model changed again and again between saves",
       [&](ZIniWrapEx& m) {
         fill(m);
         size_t most = 0;
         for (int i = 0; i < 20000; ++i) {
           m.SetString(section(i), u"lsp", value(i));
           most = std::max(most, m.storage_bytes());
         }
         return most;
       }},
      {"a file of one key line repeated",
       [&](ZIniWrapEx& m) {
         std::string text = "[s]\r\n";
         for (int i = 0; i < 100000; ++i) text += "k=" + std::to_string(i % 10) + "\r\n";
         WriteBytes(dir_.Join("f.ini"), text);
         EXPECT_TRUE(m.Load(path, 0));
         EXPECT_EQ(Get(m, u"s", u"k"), "9");
         return m.storage_bytes();
       }},
      {"a file whose reading stops at its third line",
       [&](ZIniWrapEx& m) {
         WriteBytes(dir_.Join("f.ini"), "[s]\r\nk=1\r\nno key\r\n" + std::string(1000000, 'x'));
         EXPECT_TRUE(m.Load(path, 0));
         EXPECT_EQ(m.last_load(), popCtrl::IniLoadResult::kIncomplete);
         EXPECT_EQ(Get(m, u"s", u"k"), "1");
         return m.storage_bytes();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZIniWrapEx m;
    const size_t most = c.run(m);
    // The model reads as a parse of its own save does.
    std::u16string text;
    m.Serialize(&text);
    ZIniWrapEx parsed;
    parsed.ParseText(text);
    EXPECT_EQ(Rendered(m), Rendered(parsed));
    // Within twice that, and the dead text of up to 4096 units (8 KiB) that
    // is left alone, in room twice its size.
    EXPECT_LE(most, 2 * StorageOfItsSave(m) + 16384);
  }
}

// A file of sections "pop0".."popN" with the keys c and v, values tagged.
std::string SectionsFile(int sections, const std::string& tag) {
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < sections; ++i)
    text += "[pop" + std::to_string(i) + "]\r\nc=" + std::to_string(i) + "\r\nv=" + tag + "\r\n";
  return text;
}

// The cache keeps loads for later loads of the same bytes within its budget,
// the least recently used going first; a load or save that would hold more
// than the whole budget is not kept. What every load reads is the same.
TEST_F(IniFileTest, LoadsAreKeptWithinTheCacheBudgetLeastRecentlyUsedFirst) {
  for (const char* name : {"a", "b", "c"}) WriteBytes(dir_.Join(name), SectionsFile(300, name));
  WriteBytes(dir_.Join("big"), SectionsFile(3000, "big"));
  // With no budget nothing is kept: what one such load holds.
  const size_t budget_before = popCtrl::SetLoadCacheBudgetForTesting(0);
  ZIniWrapEx measured;
  ASSERT_TRUE(measured.Load(Path("a"), 0));
  const size_t one = measured.storage_bytes() + ReadBytes(dir_.Join("a")).size();
  // Room for two of the small files, not three, and never for the big one.
  popCtrl::SetLoadCacheBudgetForTesting(one * 5 / 2);

  // Whether a model loaded now shares the table of one loaded before: the
  // load took what the earlier one kept.
  auto shares = [&](ZIniWrapEx& before, const char* name) {
    ZIniWrapEx now;
    EXPECT_TRUE(now.Load(Path(name), 0));
    EXPECT_EQ(Rendered(now), Rendered(before));
    EXPECT_EQ(Get(now, u"pop7", u"v"), name);
    return now.GetString(u"pop7", u"v", nullptr) == before.GetString(u"pop7", u"v", nullptr);
  };
  ZIniWrapEx a, b, again, c;
  ASSERT_TRUE(a.Load(Path("a"), 0));
  ASSERT_TRUE(b.Load(Path("b"), 0));
  ASSERT_TRUE(again.Load(Path("a"), 0));  // a is used again: b is now the least recent
  ASSERT_TRUE(c.Load(Path("c"), 0));      // and goes for c
  EXPECT_TRUE(shares(a, "a"));
  EXPECT_TRUE(shares(c, "c"));
  EXPECT_FALSE(shares(b, "b"));  // parsed again, and kept in place of a

  // The big file is parsed at every load and takes nothing from the others.
  ZIniWrapEx big;
  ASSERT_TRUE(big.Load(Path("big"), 0));
  EXPECT_FALSE(shares(big, "big"));
  EXPECT_TRUE(shares(c, "c"));
  // Nor does what a save of it writes stay.
  big.SetString(u"pop7", u"v", u"saved");
  ASSERT_TRUE(big.Save(Path("big")));
  ZIniWrapEx reloaded;
  ASSERT_TRUE(reloaded.Load(Path("big"), 0));
  EXPECT_EQ(Get(reloaded, u"pop7", u"v"), "saved");
  EXPECT_EQ(Rendered(reloaded), Rendered(big));
  EXPECT_NE(reloaded.GetString(u"pop7", u"v", nullptr), big.GetString(u"pop7", u"v", nullptr));
  EXPECT_TRUE(shares(c, "c"));

  popCtrl::SetLoadCacheBudgetForTesting(budget_before);
}

TEST_F(IniFileTest, FailedSaveKeepsOldFile) {
  WriteBytes(dir_.Join("f.ini"), "[s]\nk=old\n");
  {
    popCtrl::platform::FaultInjectingEnv failing;
    failing.Inject(popCtrl::platform::FaultInjectingEnv::Call::kWriteFileAtomic, {});
    const popCtrl::platform::ScopedEnv installed(&failing);
    ZIniWrapEx m;
    m.SetString(u"s", u"k", u"new");
    EXPECT_FALSE(m.Save(Path("f.ini")));
  }
  EXPECT_EQ(ReadBytes(dir_.Join("f.ini")), "[s]\nk=old\n");
}

TEST_F(IniFileTest, SaveIntoMissingFolderFails) {
  ZIniWrapEx m;
  m.SetString(u"s", u"k", u"v");
  EXPECT_FALSE(m.Save(Path("missing/f.ini")));
}

// The scanner reads as the model does: the key lines it marks read, the later
// of two winning, are the model's table, and it stops at Load's stop line,
// counted in the file's own lines.
struct ScanCase {
  const char* name;
  std::string bytes;
  const char* lines;   // each line visited: number and kind, lower case from the stop on
  uint32_t stop_line;  // the line that ended parsing, 0 for none
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanIniTextTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanIniTextTest, ReadsAsLoadDoes) {
  const ScanCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.Join("f.ini"), c.bytes);
  ZIniWrapEx loaded;
  ASSERT_TRUE(loaded.Load(dir.UJoin("f.ini"), 0));

  std::u16string text;
  EXPECT_TRUE(popCtrl::DecodeIniFileBytes(c.bytes.data(), c.bytes.size(), false, &text));
  std::string lines;
  ZIniWrapEx scanned;
  const popCtrl::IniScan scan = popCtrl::ScanIniText(text, [&](const popCtrl::IniLine& line) {
    static const char kKinds[] = "BSKX";
    const char kind = kKinds[static_cast<int>(line.kind)];
    lines += (lines.empty() ? "" : " ") + std::to_string(line.number) +
             static_cast<char>(line.read ? kind : kind - 'A' + 'a');
    if (line.read && line.kind == popCtrl::IniLineKind::kKey)
      scanned.SetString(line.section, line.key, line.value);
  });
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(scan.stop_line, c.stop_line);
  EXPECT_EQ(loaded.stop_line(), c.stop_line);
  EXPECT_EQ(loaded.last_load() == popCtrl::IniLoadResult::kIncomplete, c.stop_line != 0);
  EXPECT_EQ(Rendered(scanned), Rendered(loaded));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScanIniTextTest,
    ::testing::Values(
        ScanCase{"CrLfIsOneLineEnd", "[s]\r\nk=1\r\n\r\n;c\r\nm=2\r\n", "1S 2K 3B 4x 5k", 4},
        ScanCase{"LoneCrEndsALine", "[s]\rk=1\r;c\rm=2", "1S 2K 3x 4k", 3},
        ScanCase{"FromTheFirstBracketOn", "x=0\n[s] \n\tK = v\r\n[ ]\r[t]\nz=1", "2S 3K 4x 5s 6k",
                 4},
        ScanCase{"BracketInsideAValue", "k=a[b]\nx=1\n=v\n", "1S 2K 3x", 3},
        ScanCase{"LaterValueWins", "\xEF\xBB\xBF[A]\nB=1\n[a]\nb=2\n;b=3", "1S 2K 3S 4K 5K", 0},
        ScanCase{"NoBracketReadsNothing", "k=v\nm=1\n", "", 0}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST(IniWrapTest, DecodeSaysWhetherAZeroByteHidesText) {
  std::u16string text;
  const std::string hidden = std::string("[s]\r\nk=1") + '\0' + "[t]";
  EXPECT_FALSE(popCtrl::DecodeIniFileBytes(hidden.data(), hidden.size(), true, &text));
  EXPECT_EQ(text, u"[s]\n\nk=1");
  const std::string padded = std::string("[s]\rk=1") + '\0' + '\0';
  EXPECT_TRUE(popCtrl::DecodeIniFileBytes(padded.data(), padded.size(), false, &text));
  EXPECT_EQ(text, u"[s]\rk=1");
}

}  // namespace
