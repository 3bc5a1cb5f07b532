// Profile files and queries for holding our reader to the system's profile
// calls: a table of the cases where readers are known to part, and a seeded
// generator over the same alphabet. The corpus is the same on every
// platform (Digest tells), so the files the Windows tests compare are the
// files the POSIX tests read.
#ifndef ZPOPCTRL_TESTS_PROFILE_CORPUS_H_
#define ZPOPCTRL_TESTS_PROFILE_CORPUS_H_

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing.h"
#include "utf16_bytes.h"

namespace zpc_test::profile_corpus {

struct Query {
  std::u16string section;
  std::u16string key;
  std::u16string default_value;
  uint32_t size;  // buffer units, the terminator included
};

struct Case {
  std::string what;  // the table's name for it, or "random N"
  std::string file;  // the bytes
  std::vector<Query> queries;
};

// Units that a literal cannot hold (lone surrogates).
inline std::u16string Units(std::initializer_list<char16_t> units) { return units; }

// The file's text behind a byte-order mark.
inline std::string Utf16File(const std::u16string& text, bool big_endian) {
  return big_endian ? "\xFE\xFF" + Utf16BeBytes(text) : "\xFF\xFE" + Utf16LeBytes(text);
}

// UTF-8 of each unit on its own: a surrogate pair becomes two ill-formed
// three-byte sequences, as a careless writer would make them.
inline std::string Utf8Units(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Printable ASCII as itself, everything else escaped (\xNN for bytes,
// \uNNNN for units).
inline std::string Escape(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(ch);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

inline std::string Escape(const std::u16string& text) {
  std::string out;
  char hex[8];
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != u'\\') {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

// The classes of files where our reader and the system's calls are known to
// have parted, each with the queries that show it.
inline std::vector<Case> TableCases() {
  const std::u16string z(1, u'\0');
  const std::string zb(1, '\0');
  const std::string long_value(1030, 'v');
  auto q = [](std::u16string section, std::u16string key, std::u16string dflt = u"d",
              uint32_t size = 64) {
    return Query{std::move(section), std::move(key), std::move(dflt), size};
  };
  return {
      {"defaults",
       "[s]\r\nk=v\r\n",
       {q(u"s", u"x", u"d\t\v\f"), q(u"s", u"x", u"d \t "), q(u"s", u"x", u"   "),
        q(u"s", u"x", u" "), q(u"s", u"x", u"\"dq\""), q(u"s", u"x", u"'sq'"),
        q(u"s", u"x", u"\"dq\"  "), q(u"s", u"x", u"  \"dq\""), q(u"s", u"x", u"\""),
        q(u"s", u"x", u"\"\""), q(u"s", u"x", u"\"abc\"", 4), q(u"s", u"x", u"\"abc\"", 5),
        q(u"s", u"x", u"ab  ", 3), q(u"s", u"x", u"d" + z + u"x"), q(u"s", u"x", u"\"\"", 1)}},
      {"keys before the first section",
       "k=1\r\n[]\r\nj=2\r\n[s]\r\nk=3\r\n",
       {q(u"", u"k"), q(u"", u"j"), q(u" ", u"k"), q(u"s", u"k")}},
      {"[] first", "[]\r\nj=2\r\n", {q(u"", u"j")}},
      {"no closing bracket",
       "[a]\r\n[extranetip\r\nip=1.2.3.4\r\n[b=5\r\n",
       {q(u"a", u"ip"), q(u"extranetip", u"ip"), q(u"a", u"[b"), q(u"a", u"[extranetip")}},
      {"several closing brackets",
       "[extranetip ]]\r\nip=1\r\n[s]x]y\r\nk=2\r\n[t]x\r\nk=3\r\n",
       {q(u"extranetip", u"ip"), q(u"extranetip ]", u"ip"), q(u"s]x", u"k"), q(u"t", u"k")}},
      {"zero units end names and values, not lines",
       "[s]\r\nk=ab" + zb + "cd\r\nj=2\r\nm" + zb + "x=3\r\nn " + zb + "y=4\r\n" + zb +
           "\r\n=5\r\n[t" + zb + "]\r\nk=6\r\n[" + zb + "u]\r\nk=7\r\n[v " + zb + " ]\r\nk=8\r\n",
       {q(u"s", u"k"), q(u"s", u"j"), q(u"s", u"m"), q(u"s", u"n"), q(u"s", u""), q(u"t", u"k"),
        q(u"", u"k"), q(u"u", u"k"), q(u"v", u"k"), q(u"v ", u"k")}},
      {"a zero unit before the section",
       "[x]\r\nk=" + zb + "\r\n[extranetip]\r\nip=1.2.3.4\r\n",
       {q(u"extranetip", u"ip"), q(u"x", u"k")}},
      {"semicolon lines are keys",
       ";k=1\r\n[s]\r\n;k=2\r\n ;j=3\r\n;m\r\n",
       {q(u"", u";k"), q(u"s", u";k"), q(u"s", u";j"), q(u"s", u";m")}},
      {"a key without a value",
       "[s]\r\nk\r\nk=2\r\n k \r\n=5\r\n",
       {q(u"s", u"k"), q(u"s", u"k", u"\"q\" "), q(u"s", u"")}},
      {"blanks around the names asked for",
       "[s]\r\nk=2\r\n",
       {q(u" s", u"k"), q(u"s ", u"\tk"), q(u"\ts\v", u"k\f"), q(u"s", u"k\x1A"), q(u"\x1Cs", u"k"),
        q(u"s", u"k\u3000"), q(u"s", u"k\u00A0"), q(u"s\r\n", u"\rk\n")}},
      {"blanks in the file",
       Utf16File(u"[\x1A s\t]\r\n\vk\f=\x1Av\x1A\r\n\u00A0j\u00A0=\u00A0w\u00A0\r\n"
                 u"\u3000m=\u3000x\u3000\r\n\x1Cn=y\r\n",
                 false),
       {q(u"s", u"k"), q(u"s", u"j"), q(u"s", u"\u00A0j\u00A0"), q(u"s", u"\u3000m"),
        q(u"s", u"\x1Cn")}},
      {"only ASCII letters fold",
       Utf16File(u"[S\u00E9]\r\nK\u00E9=1\r\nk\u0430=2\r\n", false),
       {q(u"s\u00E9", u"k\u00E9"), q(u"S\u00C9", u"k\u00E9"), q(u"s\u00E9", u"K\u00C9"),
        q(u"s\u00E9", u"K\u0410")}},
      {"quoted values",
       "[s]\r\na=\"abc\"\r\nb='abc'\r\nc=\"abc'\r\nd=\"\r\ne=\"\"\r\nf=\" a \"  \r\n"
       "g=\"a\"b\"\r\nh=\"a" +
           zb + "\"\r\n",
       {q(u"s", u"a", u"", 3), q(u"s", u"a", u"", 4), q(u"s", u"a", u"", 5), q(u"s", u"b", u"", 4),
        q(u"s", u"c"), q(u"s", u"d"), q(u"s", u"e"), q(u"s", u"e", u"", 1), q(u"s", u"f"),
        q(u"s", u"g"), q(u"s", u"h")}},
      {"values around the buffer",
       "[s]\r\nk=" + long_value + "\r\nq=\"" + std::string(1023, 'q') + "\"\r\nr=\"" +
           std::string(1022, 'r') + "\"\r\n",
       {q(u"s", u"k", u"", 1023), q(u"s", u"k", u"", 1024), q(u"s", u"k", u"", 1031),
        q(u"s", u"q", u"", 1024), q(u"s", u"q", u"", 1025), q(u"s", u"r", u"", 1024)}},
      {"numbers",
       "[s]\r\na=0x10\r\nb=0X10\r\nc=0o17\r\nd=0b101\r\ne=-0x10\r\nf=\" 12\"\r\ng=\"\x01-12\"\r\n"
       "h=" +
           std::string(28, '0') + "12\r\ni=\"" + std::string(27, '0') +
           "12\"\r\n"
           "j=99999999999\r\nk=0xffffffff\r\nl=- 5\r\nm=1 2\r\nn=\"\"\r\no=\"  \"\r\np=0x\r\n"
           "r=0xaBcZ\r\nt=00x10\r\nu=--1\r\nv=+0b11\r\nw=0b2\r\nx=\x7f"
           "5\r\n",
       {q(u"s", u"a"), q(u"s", u"b"), q(u"s", u"c"), q(u"s", u"d"), q(u"s", u"e"), q(u"s", u"f"),
        q(u"s", u"g"), q(u"s", u"h"), q(u"s", u"i"), q(u"s", u"j"), q(u"s", u"k"), q(u"s", u"l"),
        q(u"s", u"m"), q(u"s", u"n"), q(u"s", u"o"), q(u"s", u"p"), q(u"s", u"r"), q(u"s", u"t"),
        q(u"s", u"u"), q(u"s", u"v"), q(u"s", u"w"), q(u"s", u"x")}},
      {"only the first section of a name and the first entry of a key",
       "[s]\r\nk=1\r\nK=2\r\n[t]\r\nj=3\r\n[S]\r\nj=4\r\nk=5\r\n",
       {q(u"s", u"k"), q(u"s", u"j"), q(u"t", u"j")}},
      {"line ends",
       "[s]\rk=1\n\nj=2\r\r\nm=3\n\rn=4",
       {q(u"s", u"k"), q(u"s", u"j"), q(u"s", u"n")}},
      {"UTF-16BE",
       Utf16File(u"[common]\r\nTryNo=16\r\nv=\u4E2D\r\n", true),
       {q(u"common", u"TryNo"), q(u"common", u"v")}},
      {"UTF-16BE of odd length", Utf16File(u"[s]\r\nk=12", true) + "3", {q(u"s", u"k")}},
      {"UTF-16LE of odd length", Utf16File(u"[s]\r\nk=12", false) + "3", {q(u"s", u"k")}},
      {"UTF-16 with a second mark",
       Utf16File(u"\uFEFF[s]\r\nk=1", false),
       {q(u"s", u"k"), q(u"\uFEFFs", u"k"), q(u"", u"k")}},
      {"UTF-16 surrogates",
       Utf16File(u"[s]\r\nk=" + Units({0xD800, u'x', 0xDC00, 0xD83D, 0xDE00}) + u"\r\n", false),
       {q(u"s", u"k")}},
      {"UTF-8 mark",
       "\xEF\xBB\xBF[s]\r\na=\xE4\xB8\xAD\r\nb=\xE4\xB8x\r\nc=\xC0\xAF\r\nd=\xED\xA0\x80\r\n"
       "e=\xF4\x90\x80\x80\r\nf=\xF0\x9F\x98\x80\r\ng=\xE0\x80\x80\r\nh=\xF8\x88\r\n"
       "i=\xE4" +
           zb +
           "x\r\nj=\xEF\xBB\xBFz\r\nl=\xED\x9F\xBF\r\nm=\xE0\xA0\x80\xE0\x9F\xBF\r\n"
           "n=\xF0\x8F\xBF\xBF\xF0\x90\x80\x80\r\no=\xF4\x8F\xBF\xBF\r\np=\xC1\xBF\xC2\x80\r\n"
           "r=\xF5\x80\xEF\xBF\xBF\r\nk=\xE4",
       {q(u"s", u"a"), q(u"s", u"b"), q(u"s", u"c"), q(u"s", u"d"), q(u"s", u"e"), q(u"s", u"f"),
        q(u"s", u"g"), q(u"s", u"h"), q(u"s", u"i"), q(u"s", u"j"), q(u"s", u"l"), q(u"s", u"m"),
        q(u"s", u"n"), q(u"s", u"o"), q(u"s", u"p"), q(u"s", u"r"), q(u"s", u"k")}},
      {"UTF-8 cut at the end", "\xEF\xBB\xBF[s]\r\nk=a\xE4z", {q(u"s", u"k")}},
      {"marks alone", "\xFE\xFF", {q(u"s", u"k"), q(u"", u"")}},
      {"no mark",
       std::string("[\0s\0]\0\r\0\n\0k\0=\0"
                   "1\0",
                   16),
       {q(u"s", u"k"), q(u"", u"k")}},
      {"empty file", "", {q(u"", u""), q(u"s", u"k")}},
  };
}

// splitmix64: the same numbers on every platform, unlike the standard
// library's distributions.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(static_cast<uint32_t>(items.size()))];
  }

 private:
  uint64_t state_;
};

// Random files over the alphabet of the table: section and key lines with
// names that the queries ask for (in other cases, with blanks and zero units
// in and around them), junk lines, quotes, numbers, values around the
// buffers of 30 and 1,024 units, every line end and every encoding.
class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // Each draw is a statement of its own: the order in which the operands of
  // one expression are evaluated is not fixed, the corpus must be.
  Case Next(int index) {
    Case c;
    c.what = "random " + std::to_string(index);
    // A few names per file, so that most queries find their section and key.
    sections_.clear();
    keys_.clear();
    pairs_.clear();
    section_ = u"";
    for (uint32_t n = 1 + rng_.Below(2); n > 0; --n) sections_.push_back(rng_.Pick(Names()));
    for (uint32_t n = 1 + rng_.Below(3); n > 0; --n) keys_.push_back(rng_.Pick(Names()));
    std::u16string text;
    const uint32_t lines = 1 + rng_.Below(12);
    for (uint32_t i = 0; i < lines; ++i) {
      text += i == 0 && !rng_.OneIn(3) ? SectionLine() : Line();
      if (i + 1 < lines || !rng_.OneIn(3)) text += rng_.Pick(LineEnds());
    }
    c.file = Encode(text);
    const uint32_t queries = 1 + rng_.Below(8);
    for (uint32_t i = 0; i < queries; ++i) {
      Query query;
      if (!pairs_.empty() && rng_.OneIn(2)) {
        const auto& pair = rng_.Pick(pairs_);
        query.section = Decorated(pair.first, false);
        query.key = Decorated(pair.second, false);
      } else {
        query.section = Decorated(rng_.Pick(rng_.OneIn(5) ? Names() : sections_), false);
        query.key = Decorated(rng_.Pick(rng_.OneIn(5) ? Names() : keys_), false);
      }
      query.default_value = rng_.Pick(Defaults());
      query.size = rng_.OneIn(4) ? 1 + rng_.Below(40) : rng_.Pick(Sizes());
      c.queries.push_back(std::move(query));
    }
    return c;
  }

 private:
  static const std::vector<std::u16string>& Names() {
    static const std::vector<std::u16string> names = {
        u"s",  u"S",     u"sec",   u"extranetip", u"ExtranetIP", u"common", u"",   u"k", u"K",
        u"ip", u"TryNo", u"tryno", u"\u00E9",     u"\u00C9",     u";k",     u"[s", u"s]"};
    return names;
  }
  static const std::vector<std::u16string>& Alphabet() {
    static const std::vector<std::u16string> alphabet = {u"[",
                                                         u"]",
                                                         u"=",
                                                         u";",
                                                         u"\"",
                                                         u"'",
                                                         u" ",
                                                         u"\t",
                                                         u"\v",
                                                         u"\f",
                                                         u"\x1A",
                                                         u"\r",
                                                         u"\n",
                                                         std::u16string(1, u'\0'),
                                                         u"s",
                                                         u"S",
                                                         u"k",
                                                         u"x",
                                                         u"0",
                                                         u"1",
                                                         u"9",
                                                         u"-",
                                                         u"+",
                                                         u"0x",
                                                         u"0o",
                                                         u"0b",
                                                         u"\u00E9",
                                                         u"\u00C9",
                                                         u"\u00A0",
                                                         u"\u0085",
                                                         u"\u3000",
                                                         u"\u4E2D",
                                                         u"\uFEFF",
                                                         u"\uFFFD",
                                                         Units({0xD800}),
                                                         Units({0xDC00}),
                                                         u"\u2028",
                                                         u"\x1C",
                                                         u"\x01",
                                                         u"\x7F"};
    return alphabet;
  }
  static const std::vector<std::u16string>& LineEnds() {
    static const std::vector<std::u16string> ends = {u"\r\n", u"\r\n",   u"\r\n", u"\n",
                                                     u"\r",   u"\r\r\n", u"\n\r"};
    return ends;
  }
  static const std::vector<std::u16string>& Defaults() {
    static const std::vector<std::u16string> defaults = {
        u"",
        u"",
        u"d",
        u"dflt  ",
        u"d\t",
        u"   ",
        u"\"q\"",
        u"'q'",
        u"\"\"",
        u"\"",
        u"\"q\"  ",
        u"d\x1A ",
        std::u16string(1030, u'd'),
        u"\"" + std::u16string(1022, u'd') + u"\""};
    return defaults;
  }
  static const std::vector<uint32_t>& Sizes() {
    static const std::vector<uint32_t> sizes = {1,  2,  3,    4,    5,    8,    16,  29,
                                                30, 31, 1022, 1023, 1024, 1025, 2048};
    return sizes;
  }

  // Mostly nothing, now and then blanks, and rarely a character that only
  // looks like one.
  const std::u16string& Blanks() {
    static const std::vector<std::u16string> blanks = {u"",   u"",   u"",    u"",     u"",   u" ",
                                                       u"  ", u"\t", u" \t", u"\x1A", u"\v", u"\f"};
    static const std::vector<std::u16string> lookalikes = {u"\u00A0", u"\u3000", u"\x1C",
                                                           u"\u0085"};
    return rng_.OneIn(30) ? rng_.Pick(lookalikes) : rng_.Pick(blanks);
  }

  std::u16string Junk(uint32_t max) {
    std::u16string out;
    const uint32_t n = rng_.Below(max + 1);
    for (uint32_t i = 0; i < n; ++i) out += rng_.Pick(Alphabet());
    return out;
  }

  // A name with, now and then, blanks around it, a letter's case changed
  // and, in a file, junk (a zero unit, a bracket, ...) in it.
  std::u16string Decorated(std::u16string name, bool in_file) {
    if (rng_.OneIn(6)) {
      name.insert(0, Blanks());
      name += Blanks();
    }
    if (!name.empty() && rng_.OneIn(8)) {
      char16_t& c = name[rng_.Below(static_cast<uint32_t>(name.size()))];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    }
    if (in_file && rng_.OneIn(10)) {
      const uint32_t at = rng_.Below(static_cast<uint32_t>(name.size()) + 1);
      name.insert(at, Junk(2));
    }
    return name;
  }

  std::u16string Value() {
    switch (rng_.Below(9)) {
      case 0: {
        static const std::vector<std::u16string> numbers = {u"0x10",
                                                            u"12",
                                                            u"-5",
                                                            u"0o7",
                                                            u"0b11",
                                                            u"0X1F",
                                                            u"4294967297",
                                                            u" 12",
                                                            u"1e3",
                                                            std::u16string(28, u'0') + u"12",
                                                            std::u16string(27, u'0') + u"12"};
        return rng_.Pick(numbers);
      }
      case 1:
        return u"\"" + Junk(6) + u"\"";
      case 2:
        return u"'" + Junk(4) + u"'";
      case 3: {
        // Around the buffers of the callers.
        static const std::vector<uint32_t> lengths = {27, 28, 29, 30, 1021, 1022, 1023, 1024, 1025};
        std::u16string v(rng_.Pick(lengths), u'1');
        if (rng_.OneIn(2)) v = u"\"" + v + u"\"";
        return v;
      }
      case 4:
        return u"";
      default:
        return Junk(8);
    }
  }

  std::u16string SectionLine() {
    std::u16string line = Blanks();
    line += u"[";
    line += Blanks();
    section_ = rng_.Pick(sections_);
    line += Decorated(section_, true);
    line += Blanks();
    if (!rng_.OneIn(5)) line += u"]";
    if (rng_.OneIn(5)) line += Junk(3) + u"]";
    if (rng_.OneIn(5)) line += Junk(3);
    return line;
  }

  std::u16string Line() {
    const uint32_t kind = rng_.Below(20);
    if (kind < 3) return SectionLine();
    std::u16string line = Blanks();
    switch (kind) {
      case 3:
      case 4:
        return line + Junk(10);
      case 5:
        return line;
      default:
        pairs_.emplace_back(section_, rng_.Pick(keys_));
        line += Decorated(pairs_.back().second, true);
        line += Blanks();
        if (!rng_.OneIn(8)) {
          line += u"=";
          line += Blanks();
          line += Value();
          line += Blanks();
        }
        return line;
    }
  }

  // The text as a file: in the ANSI code page (units above U+00FF become
  // bytes of their own), UTF-8 with its mark (now and then with a bad byte
  // put in), or UTF-16 either way with its mark (now and then one byte too
  // many).
  std::string Encode(const std::u16string& text) {
    switch (rng_.Below(6)) {
      case 0:
      case 1: {
        std::string out;
        for (const char16_t c : text)
          out.push_back(static_cast<char>(c < 0x100 ? c : 0x80 | (c & 0x7F)));
        return out;
      }
      case 2:
      case 3: {
        std::string out = "\xEF\xBB\xBF" + Utf8Units(text);
        // Ill-formed sequences, and well-formed ones at the edges of the
        // ranges that the checks of a decoder guard.
        static const std::vector<std::string> raw = {"\x80",
                                                     "\xC0\xAF",
                                                     "\xC1\xBF",
                                                     "\xC2\x80",
                                                     "\xE4\xB8",
                                                     "\xE0\x9F\xBF",
                                                     "\xE0\xA0\x80",
                                                     "\xED\x9F\xBF",
                                                     "\xED\xA0\x80",
                                                     "\xEF\xBF\xBF",
                                                     "\xF0\x8F\xBF\xBF",
                                                     "\xF0\x90\x80\x80",
                                                     "\xF4\x8F\xBF\xBF",
                                                     "\xF4\x90\x80\x80",
                                                     "\xF5\x80\x80\x80",
                                                     "\xFF"};
        if (rng_.OneIn(2)) {
          const uint32_t at = 3 + rng_.Below(static_cast<uint32_t>(out.size() - 2));
          out.insert(at, rng_.Pick(raw));
        }
        return out;
      }
      default: {
        std::string out = Utf16File(text, rng_.OneIn(2));
        if (rng_.OneIn(8)) out.push_back('1');
        return out;
      }
    }
  }

  Rng rng_;
  std::vector<std::u16string> sections_;  // the names of this file's sections
  std::vector<std::u16string> keys_;      // and of its keys
  std::u16string section_;                // the name of the last section line
  // The section and key of each key line so far.
  std::vector<std::pair<std::u16string, std::u16string>> pairs_;
};

// The random files of the corpus, and the digest of the whole corpus.
constexpr int kRandomFiles = 3000;
constexpr uint64_t kDigest = 0xAA510B69A50B8E84ull;

// Every case of the table and `random` generated ones from one seed.
inline std::vector<Case> Corpus(int random) {
  std::vector<Case> cases = TableCases();
  Generator generator(0x5EED0F11E5ull);
  for (int i = 0; i < random; ++i) cases.push_back(generator.Next(i));
  return cases;
}

// Serves the bytes of one case as the file at kPath, so that our reader
// reads a corpus without a file written per case. Installs itself while it
// lives.
class CorpusEnv : public popCtrl::platform::EnvWrapper {
 public:
  static inline const std::u16string kPath = u"/zpc-corpus/case.ini";

  CorpusEnv() : EnvWrapper(popCtrl::platform::DefaultEnv()) {}

  void Set(const std::string& bytes) { bytes_ = &bytes; }

  popCtrl::platform::Status ReadFile(const std::u16string& path, uint64_t max_bytes,
                                     popCtrl::platform::Buffer* out) override {
    if (path != kPath) return EnvWrapper::ReadFile(path, max_bytes, out);
    if (bytes_->size() > max_bytes) return popCtrl::platform::Status::kTooLarge;
    if (!out->Resize(bytes_->size())) return popCtrl::platform::Status::kIoError;
    bytes_->copy(out->data(), bytes_->size());
    return popCtrl::platform::Status::kOk;
  }

 private:
  const std::string* bytes_ = nullptr;  // the caller's, for as long as it reads
  popCtrl::platform::ScopedEnv installed_{this};
};

// FNV-1a over every file and query: equal on two platforms when the corpus
// is.
inline uint64_t Digest(const std::vector<Case>& cases) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 0x100000001B3ull;
  };
  for (const Case& c : cases) {
    for (const char b : c.file) mix(static_cast<unsigned char>(b));
    for (const Query& q : c.queries) {
      for (const std::u16string* s : {&q.section, &q.key, &q.default_value}) {
        for (const char16_t u : *s) mix(u);
        mix(0x10000);
      }
      mix(q.size);
    }
  }
  return h;
}

}  // namespace zpc_test::profile_corpus

#endif  // ZPOPCTRL_TESTS_PROFILE_CORPUS_H_
