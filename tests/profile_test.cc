/*
 * Tests the lookup of strings and integers in INI-style profile files by writing small files and
 * comparing the answers with fixed expectations. The fixture turns each case's bytes into a new
 * numbered path in its temporary directory, and the test hands that path to the reader. String
 * tests give the reader a buffer edged with '#' units, so a stray write shows up beside a wrong
 * text or count. The last test takes no fixture: it sets generated files one at a time in a corpus
 * environment and checks only that answers keep to their buffers, since it has no expected texts.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/portable/profile_reader.h"
#include "platform/process.h"
#include "profile_corpus.h"
#include "test_support.h"

namespace {

using namespace popCtrl::platform;
using zpc_test::N;
using zpc_test::U;
namespace profile_corpus = zpc_test::profile_corpus;

// One lookup and its answer. Section and key are plain pointers and so end at their first zero
// unit, while the default is a string object because one case needs a zero unit inside it.
struct StringCase {
  const char* what;
  // "<folder>" puts a directory at the path. A string object also lets a case carry zero bytes,
  // provided it is built with an explicit length.
  std::string file;  // bytes of the profile file; "<none>" for no file
  const char16_t* section;
  const char16_t* key;
  std::u16string default_value;
  uint32_t size;  // buffer characters
  std::u16string expected;
  // Units before the terminator, which is the length of expected even when the value was cut.
  uint32_t result;
};

// The order of the lines is part of the data. The bare "noequals" must precede
// "noequals=shadowed", and "dup" must precede "DUP", to show that the first match decides. "ip"
// belongs to "Other Section" because "[extranetip" opens nothing, and "later" must stay under the
// second "[common]" to be out of reach. New keys for "common" belong under its first heading.
const char kBasic[] =
    "; leading line\r\n"
    "orphan=before any section\r\n"
    "[common]\r\n"
    "TryNo=7\r\n"
    "  spaced key  =   spaced value   \r\n"
    "dq=\"quoted value\"\r\n"
    "sq='single'\r\n"
    "mixed=\"mismatch'\r\n"
    "lone=\"\r\n"
    "inner=\" keep blanks \"\r\n"
    "semi=a;b ; not a comment\r\n"
    ";commented=1\r\n"
    "   ;indented=2\r\n"
    "noequals\r\n"
    "noequals=shadowed\r\n"
    "empty=\r\n"
    "long=abcdef\r\n"
    "quoted=\"abc\"\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "eq=a=b\r\n"
    "[ Other Section ] trailing text\r\n"
    "k=other\r\n"
    "[extranetip\r\n"
    "ip=no section line above\r\n"
    "[s]x]y\r\n"
    "k=last bracket\r\n"
    "[common]\r\n"
    "later=only in the second section of the name\r\n";

// The Windows calls answer these as our reader does: on Windows the table
// holds the system to the rules the reader follows.
std::vector<StringCase> StringCases() {
  // A literal with \0 in it would be cut there when converted from a pointer, so the zero unit is
  // joined on as a string of length one.
  const std::u16string zero(1, u'\0');
  // Sizes include the terminator: "abcdef" needs 7, and 6 gives "abcde". Quoted values need a unit
  // more: "abc" in quotes comes back whole with 5, but both 4 and 3 give "ab". Literals with a
  // zero inside state their length by hand, such as 14 for "[s]\nk=ab\0c\nj=w", so that number
  // must change along with the text.
  return {
      {"plain", kBasic, u"common", u"TryNo", u"", 64, u"7", 1},
      {"names ignore ASCII case", kBasic, u"COMMON", u"tryno", u"", 64, u"7", 1},
      {"blanks trimmed", kBasic, u"common", u"spaced key", u"", 64, u"spaced value", 12},
      {"blanks around the names asked for", kBasic, u" common\t", u"\vTryNo\x1A", u"", 64, u"7", 1},
      {"double quotes", kBasic, u"common", u"dq", u"", 64, u"quoted value", 12},
      {"single quotes", kBasic, u"common", u"sq", u"", 64, u"single", 6},
      {"unmatched quotes kept", kBasic, u"common", u"mixed", u"", 64, u"\"mismatch'", 10},
      {"one quote kept", kBasic, u"common", u"lone", u"", 64, u"\"", 1},
      {"blanks inside quotes kept", kBasic, u"common", u"inner", u"", 64, u" keep blanks ", 13},
      {"semicolon in a value", kBasic, u"common", u"semi", u"", 64, u"a;b ; not a comment", 19},
      {"semicolon lines are entries", kBasic, u"common", u";commented", u"dflt", 64, u"1", 1},
      {"indented semicolon line", kBasic, u"common", u";indented", u"dflt", 64, u"2", 1},
      {"a key without equals reads as missing", kBasic, u"common", u"noequals", u"dflt", 64,
       u"dflt", 4},
      {"empty value is not the default", kBasic, u"common", u"empty", u"dflt", 64, u"", 0},
      {"first of a repeated key", kBasic, u"common", u"dup", u"", 64, u"first", 5},
      {"first equals splits", kBasic, u"common", u"eq", u"", 64, u"a=b", 3},
      {"section name trimmed", kBasic, u"other section", u"K", u"", 64, u"other", 5},
      {"lines before a section are the section \"\"", kBasic, u"", u"orphan", u"dflt", 64,
       u"before any section", 18},
      {"a bracket without its close starts no section", kBasic, u"Other Section", u"ip", u"", 64,
       u"no section line above", 21},
      {"the name ends at the last bracket", kBasic, u"s]x", u"k", u"", 64, u"last bracket", 12},
      {"only the first section", kBasic, u"common", u"later", u"dflt", 64, u"dflt", 4},
      {"default keeps trailing tabs", kBasic, u"common", u"nope", u"dflt \t\v\f  ", 64,
       u"dflt \t\v\f", 8},
      {"default of spaces keeps one", kBasic, u"common", u"nope", u"   ", 64, u" ", 1},
      {"default loses its quotes", kBasic, u"common", u"nope", u"\"dq\"  ", 64, u"dq", 2},
      {"default ends at a zero unit", kBasic, u"common", u"nope", u"ab" + zero + u"c", 64, u"ab",
       2},
      {"missing section", kBasic, u"nope", u"TryNo", u" d ", 64, u" d", 2},
      {"missing file", "<none>", u"common", u"TryNo", u"dflt ", 64, u"dflt", 4},
      {"a folder for a file", "<folder>", u"common", u"TryNo", u"dflt", 64, u"dflt", 4},
      {"fits exactly", kBasic, u"common", u"long", u"", 7, u"abcdef", 6},
      {"one short", kBasic, u"common", u"long", u"", 6, u"abcde", 5},
      {"short buffer", kBasic, u"common", u"long", u"", 4, u"abc", 3},
      {"buffer of one", kBasic, u"common", u"long", u"", 1, u"", 0},
      {"quoted with room for its quote", kBasic, u"common", u"quoted", u"", 5, u"abc", 3},
      {"quoted without room for its quote", kBasic, u"common", u"quoted", u"", 4, u"ab", 2},
      {"quoted and cut", kBasic, u"common", u"quoted", u"", 3, u"ab", 2},
      {"short default", kBasic, u"common", u"nope", u"defaults", 4, u"def", 3},
      {"LF line ends", "[s]\nk=v\nj=w\n", u"s", u"j", u"", 64, u"w", 1},
      {"CR line ends", "[s]\rk=v\rj=w", u"s", u"j", u"", 64, u"w", 1},
      {"UTF-16LE", profile_corpus::Utf16File(u"[\u4E2D]\r\n\u540D = \u503C\u00E9 \r\n", false),
       u"\u4E2D", u"\u540D", u"", 64, u"\u503C\u00E9", 2},
      {"UTF-16BE", profile_corpus::Utf16File(u"[\u4E2D]\r\nk=\u503C\r\n", true), u"\u4E2D", u"k",
       u"", 64, u"\u503C", 1},
      {"UTF-16 of odd length", profile_corpus::Utf16File(u"[s]\r\nk=ab\r\n", false) + "c", u"s",
       u"k", u"", 64, u"ab", 2},
      {"a zero unit ends the value",
       profile_corpus::Utf16File(std::u16string(u"[s]\nk=ab\0c", 10), false), u"s", u"k", u"", 64,
       u"ab", 2},
      {"a zero unit ends nothing else", std::string("[s]\nk=ab\0c\nj=w", 14), u"s", u"j", u"", 64,
       u"w", 1},
      {"a zero unit in a section line", std::string("[s\0t]\nk=v", 9), u"s", u"k", u"", 64, u"v",
       1},
      {"UTF-8 BOM", "\xEF\xBB\xBF[s]\r\nk=\xE4\xB8\xAD\r\n", u"s", u"k", u"", 64, u"\u4E2D", 1},
      {"BOM does not hide the first section", "\xEF\xBB\xBF[s]\r\nk=v", u"s", u"k", u"", 64, u"v",
       1},
      {"only ASCII letters fold", "\xEF\xBB\xBF[\xC3\x84]\r\nk\xC3\xA9=v", u"\u00E4", u"k\u00E9",
       u"dflt", 64, u"dflt", 4},
      {"other blanks are not trimmed",
       profile_corpus::Utf16File(u"[s]\r\n\u00A0k=v\r\nj=\u3000w\u3000", false), u"s", u"j", u"",
       64, u"\u3000w\u3000", 3},
      {"empty file", "", u"s", u"k", u"dflt", 64, u"dflt", 4},
      {"binary junk", std::string("\x01\x80\xFF[s\0]k=v", 10), u"s", u"k", u"dflt", 64, u"dflt", 4},
  };
}

class ProfileTest : public ::testing::Test {
 protected:
  // Returns a path in every case, whether or not something was put there, so callers treat a
  // missing file like the others. The two marker strings therefore cannot be used as file
  // contents.
  std::u16string Write(const std::string& bytes) {
    const std::string path = dir_.Join("p" + std::to_string(count_++) + ".ini");
    if (bytes == "<folder>") {
      std::filesystem::create_directories(path);
    } else if (bytes != "<none>") {
      zpc_test::WriteBytes(path, bytes);
    }
    return U(path);
  }
  zpc_test::TempDir dir_;
  int count_ = 0;
};

TEST_F(ProfileTest, StringsFollowTheProfileRules) {
  for (const StringCase& c : StringCases()) {
    SCOPED_TRACE(c.what);
    const std::u16string path = Write(c.file);
    // One unit more than the reader is told of; the last '#' is the guard.
    std::vector<char16_t> buffer(c.size + 1, u'#');
    const uint32_t result =
        ReadProfileString(c.section, c.key, c.default_value, buffer.data(), c.size, path);
    EXPECT_EQ(result, c.result);
    // Stops at the first zero unit, so it depends on the terminator; the smallest size in the
    // table is 1, which leaves room for it.
    EXPECT_EQ(std::u16string(buffer.data()), c.expected) << N(buffer.data());
    EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the buffer
  }
}

TEST_F(ProfileTest, NoBufferGetsNothing) {
  const std::u16string path = Write(kBasic);
  // TryNo does exist in this file with the value 7, so the 0 comes from the absent buffer and not
  // from a failed lookup.
  EXPECT_EQ(ReadProfileString(u"common", u"TryNo", u"", nullptr, 10, path), 0u);
  char16_t one = u'#';
  EXPECT_EQ(ReadProfileString(u"common", u"TryNo", u"", &one, 0, path), 0u);
  // With a size of 0 not even a terminator may be written.
  EXPECT_EQ(one, u'#');
  // A quoted empty text into one unit: the terminator, and nothing before it.
  char16_t units[3] = {u'#', u'#', u'#'};
  // The reader gets only the middle unit, so there is a guard on both sides of it.
  EXPECT_EQ(ReadProfileString(u"s", u"k", u"", units + 1, 1, Write("[s]\r\nk=\"\"\r\n")), 0u);
  // Both strings are built with a length of 3; built from pointers they would end at the zero and
  // leave the last guard unchecked.
  EXPECT_EQ(std::u16string(units, 3), std::u16string(u"#\0#", 3));
}

TEST_F(ProfileTest, IntegersTakeTheLeadingNumber) {
  struct IntCase {
    std::string value;  // "<missing>": no such key; "<bare>": the key without '='
    int32_t expected;
  };
  // The lookups use -1 as default, which separates an empty value (-1) from text without a number
  // (0). 4294967297 is 2^32 + 1 and wraps to 1. With 28 zeros before "12" the 29th unit is the 1,
  // so the 2 is lost; an opening quote uses up one of the 29, so 27 zeros are then enough to lose
  // it. The \x7F literal is split from "12" because a hex escape would swallow those digits.
  const IntCase cases[] = {
      {"102abc", 102},
      {"-5", -5},
      {"+7", 7},
      {"abc", 0},
      {"", -1},
      {" 42 ", 42},
      {"\"12\"", 12},
      {"- 5", 0},
      {"-0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"4294967297", 1},  // wraps like the unsigned Windows result
      {"-2147483648", INT32_MIN},
      {"0x10", 16},
      {"0xaBc", 0xABC},
      {"-0x10", -16},
      {"0X10", 0},  // only lower-case prefixes
      {"0o17", 15},
      {"0b101", 5},
      {"0b2", 0},
      {"0x", 0},
      {"00x10", 0},
      {"0xffffffff", -1},
      {"\" 12\"", 12},                      // blanks inside the quotes are skipped
      {"\"\x01\x1F-12\"", -12},             // as is every unit up to a space
      {std::string("\"\x7F") + "12\"", 0},  // but not U+007F
      {std::string(28, '0') + "12", 1},     // the first 29 units only
      {std::string(27, '0') + "12", 12},
      {"\"" + std::string(27, '0') + "12\"", 1},  // quoted, one unit fewer
      {"\"\"", -1},
      {"\"  \"", 0},
      {"<missing>", -1},
      {"<bare>", -1},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.value);
    // The section and another key are there in every case, so "<missing>" tests an absent key and
    // not an absent section.
    std::string file = "[common]\r\nother=1\r\n";
    if (c.value == "<bare>") {
      // The second line would give 3 if the search went on past the bare key; the expected -1
      // shows that it stops there.
      file += "TryNo\r\nTryNo=3\r\n";
    } else if (c.value != "<missing>") {
      file += "TryNo=" + c.value + "\r\n";
    }
    // Section and key are spelled in another case than in the file, so each row also relies on
    // names matching without regard to case.
    EXPECT_EQ(ReadProfileInt(u"Common", u"tryno", -1, Write(file)), c.expected);
  }
  EXPECT_EQ(ReadProfileInt(u"common", u"TryNo", 9, Write("<none>")), 9);
  EXPECT_EQ(ReadProfileInt(u"common", u"TryNo", 9, Write("<folder>")), 9);
}

TEST_F(ProfileTest, FilesOverTheLimitReadAsMissing) {
  // The value is on the last line, so a file read whole gives it.
  const std::string head = "[s]\r\n";
  const std::string tail = "\r\nk=v\r\n";
  std::string big = head;
  // The padding fills what the 5 bytes of head and 7 of tail leave, so the file is exactly
  // kMaxProfileFileBytes long, the largest size still read.
  big.append(kMaxProfileFileBytes - head.size() - tail.size(), ' ');
  big += tail;
  char16_t buffer[8];
  EXPECT_EQ(ReadProfileString(u"s", u"k", u"d", buffer, 8, Write(big)), 1u);
  EXPECT_EQ(std::u16string(buffer), u"v");
  // One blank more puts the file a single byte over the limit.
  big.insert(0, " ");
  const std::u16string over = Write(big);
  // "v" and "d" are both one unit long, so the count is the same as before and only the text tells
  // the default from the value.
  EXPECT_EQ(ReadProfileString(u"s", u"k", u"d", buffer, 8, over), 1u);
  EXPECT_EQ(std::u16string(buffer), u"d");
  // The value "v" holds no number and would read as 0, so 5 shows that the file counted as
  // missing.
  EXPECT_EQ(ReadProfileInt(u"s", u"k", 5, over), 5);
}

TEST(ProfileCorpusTest, AnswersStayWithinTheirBuffers) {
  // The Windows tests compare these answers with the system's; here there is
  // no reference, but every answer must stay inside its buffer, end with
  // its terminator and hold no line end.
  const std::vector<profile_corpus::Case> corpus =
      profile_corpus::Corpus(profile_corpus::kRandomFiles);
  // Ties the generated cases to a fixed digest, so a change in the generator is reported here and
  // not just as different answers below.
  EXPECT_EQ(profile_corpus::Digest(corpus), profile_corpus::kDigest);
  profile_corpus::CorpusEnv env;
  for (const profile_corpus::Case& c : corpus) {
    // All cases share env.kPath, so the contents must be set before the queries of that case are
    // asked.
    env.Set(c.file);
    for (const profile_corpus::Query& q : c.queries) {
      std::vector<char16_t> buffer(q.size + 1, u'#');
      const uint32_t n = profile_reader::ReadString(q.section, q.key, q.default_value,
                                                    buffer.data(), q.size, env.kPath);
      // Built from the returned count and not up to the terminator, so a zero unit inside the
      // counted text stays visible to the search below.
      const std::u16string text(buffer.data(), n);
      // The count is tested first, which keeps buffer[n] in range. It must be less than the size,
      // so every query needs a size of at least 1. The set of forbidden units is given its length
      // of 3 to include the zero. ASSERT ends the test at the first bad answer, so one broken rule
      // does not repeat over the whole corpus.
      ASSERT_TRUE(n < q.size && buffer[n] == 0 && buffer[q.size] == u'#' &&
                  text.find_first_of(std::u16string(u"\r\n\0", 3)) == std::u16string::npos)
          << c.what << ": " << profile_corpus::Escape(c.file) << " asked "
          << profile_corpus::Escape(q.section) << "/" << profile_corpus::Escape(q.key) << " into "
          << q.size << " gave " << n << " " << profile_corpus::Escape(text);
    }
  }
}

}  // namespace
