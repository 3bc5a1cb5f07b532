/*
 * Checks the conversions between UTF-8 and UTF-16 in two steps. Tables of inputs with known
 * results, broken sequences among them, pin what a conversion must give. Each input is then moved
 * through the offsets of a 16-unit block, where the fast version must agree with the item-by-item
 * one, so the expected text need not be worked out for each position.
 */
#include "platform/portable/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pf = popCtrl::platform;

// One unit per input byte is enough room, since no sequence gives more units than it has bytes:
// four bytes make a surrogate pair, two units. The returned count then cuts off the unused rest.
std::u16string Decode(const std::string& bytes, bool cr_to_lf) {
  std::u16string out(bytes.size(), u'\0');
  out.resize(pf::DecodeUtf8(bytes.data(), bytes.size(), out.data(), cr_to_lf));
  return out;
}

std::u16string DecodeItemByItem(const std::string& bytes, bool cr_to_lf) {
  std::u16string out(bytes.size(), u'\0');
  out.resize(pf::DecodeUtf8ItemByItem(bytes.data(), bytes.size(), out.data(), cr_to_lf));
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string text;  // decoded without cr_to_lf
};

// A sequence that breaks off gives one U+FFFD for its valid start, so E4 B8 before z gives one,
// whereas C0 AF E0 80 AF gives five, as none of these bytes continues a valid start. A zero byte
// ends the text, also inside a sequence.
const DecodeCase kDecodeCases[] = {
    {"ascii", "[s]\r\nk=v\r\n", u"[s]\r\nk=v\r\n"},
    {"bom", "\xEF\xBB\xBF[s]", u"\uFEFF[s]"},
    {"two_byte", "a\xC3\xA9z", u"a\u00E9z"},
    {"three_byte", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
    {"four_byte", "x\xF0\x9F\x98\x80y", u"x\U0001F600y"},
    {"lone_continuation", "a\x80z", u"a\uFFFDz"},
    {"overlong", "\xC0\xAF\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"surrogate", "\xED\xA0\x80z", u"\uFFFD\uFFFD\uFFFDz"},
    {"above_max", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"truncated_then_ascii", "\xE4\xB8z", u"\uFFFDz"},
    {"truncated_at_end", "ab\xF0\x9F\x98", u"ab\uFFFD"},
    {"bad_lead", "\xFF\xFEq", u"\uFFFD\uFFFDq"},
    {"cr_alone", "a\rb\r", u"a\rb\r"},
    {"zero_ends", std::string("ab\0cd", 5), u"ab"},
    {"zero_in_sequence", std::string("\xE4\0\xAD", 3), u"\uFFFD"},
    {"empty", "", u""},
};

// Replaces each CR singly and joins nothing: CR LF becomes two LFs, as the decoder gives with
// cr_to_lf.
std::u16string CrAsLf(std::u16string text) {
  for (char16_t& c : text)
    if (c == u'\r') c = u'\n';
  return text;
}

class DecodeUtf8Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, GivesTheTextAlone) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Decode(c.bytes, false), c.text);
  EXPECT_EQ(DecodeItemByItem(c.bytes, false), c.text);
  EXPECT_EQ(Decode(c.bytes, true), CrAsLf(c.text));
  EXPECT_EQ(DecodeItemByItem(c.bytes, true), CrAsLf(c.text));
}

// The fast path takes ASCII 16 bytes at a time: every case at every offset
// of a block, with ASCII (and CR LF) around it, must read as byte by byte.
TEST_P(DecodeUtf8Test, FastPathMatchesItemByItemAtEveryOffset) {
  const DecodeCase& c = GetParam();
  // Up to 33 bytes before the case reach past two block boundaries. With 13 before four_byte, F0
  // 9F are bytes 14 and 15 and 98 80 fall into the next block.
  for (size_t before = 0; before <= 33; ++before) {
    for (const char* after : {"", "tail", "=value\r\n[next]\r\nkey=1234567890abcdef\r\n"}) {
      std::string bytes;
      for (size_t i = 0; i < before; ++i)
        bytes += i % 7 == 5 ? '\r' : static_cast<char>('a' + i % 26);
      bytes += c.bytes;
      bytes += after;
      for (const bool cr_to_lf : {false, true}) {
        EXPECT_EQ(Decode(bytes, cr_to_lf), DecodeItemByItem(bytes, cr_to_lf))
            << "before " << before << " after \"" << after << "\" cr_to_lf " << cr_to_lf;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, DecodeUtf8Test, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeUtf8Test, AppendKeepsWhatWasThere) {
  std::u16string out = u"head:";
  pf::AppendUtf8AsUtf16("0123456789abcdef\r\n\xC3\xA9", 20, &out, true);
  EXPECT_EQ(out, u"head:0123456789abcdef\n\n\u00E9");
}

struct EncodeCase {
  const char* name;
  std::u16string text;
  std::string bytes;
};

// A surrogate without its partner becomes U+FFFD, the bytes EF BF BD. A zero unit is encoded like
// any other and does not end the text, unlike in decoding.
const EncodeCase kEncodeCases[] = {
    {"ascii", u"[s]\r\nk=v\r\n", "[s]\r\nk=v\r\n"},
    {"bom", u"\uFEFF[s]", "\xEF\xBB\xBF[s]"},
    {"latin", u"\u00E9\u007F\u0080", "\xC3\xA9\x7F\xC2\x80"},
    {"cjk", u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"pair", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
    {"lone_high", std::u16string(u"a") + char16_t{0xD800} + u"b",
     "a\xEF\xBF\xBD"
     "b"},
    {"lone_low", std::u16string(1, char16_t{0xDC00}), "\xEF\xBF\xBD"},
    {"high_at_end", std::u16string(u"a") + char16_t{0xD83D}, "a\xEF\xBF\xBD"},
    {"zero_unit", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

class EncodeUtf8Test : public ::testing::TestWithParam<EncodeCase> {};

// Every case alone, and at every offset of a 16-unit block among ASCII.
TEST_P(EncodeUtf8Test, FastPathMatchesItemByItemAtEveryOffset) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(pf::Utf16ToUtf8(c.text), c.bytes);
  // With 14 units before it, the pair case has its high surrogate at index 15 and its low one at
  // 16, so the pair crosses a block boundary.
  for (size_t before = 0; before <= 33; ++before) {
    for (const char16_t* after : {u"", u"tail", u"=value\r\n[next]\r\nkey=1234567890abcdef\r\n"}) {
      std::u16string text;
      for (size_t i = 0; i < before; ++i) text += static_cast<char16_t>(u'a' + i % 26);
      text += c.text;
      text += after;
      std::string fast = "head", reference = "head";
      pf::AppendUtf16AsUtf8(text, &fast);
      pf::AppendUtf16AsUtf8ItemByItem(text, &reference);
      EXPECT_EQ(fast, reference) << "before " << before;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeUtf8Test, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
