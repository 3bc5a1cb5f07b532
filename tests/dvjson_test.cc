/*
 * Parses short UTF-16 texts into DvJson documents and checks either the value tree that results or
 * the code, line and column of the failure. The tables give a fresh Document to each case, so no
 * root or error carries over from the case before. Parse tries one kind of value after another,
 * while ParseValue makes a single attempt, which shows errors that a later attempt would
 * overwrite. Further tests index documents and handles, which changes the tree, and then check
 * parents, slots and neighbours. The last tests feed deep nesting, cut-off texts and very long
 * input.
 */
#include "support/dvjson.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using DvJson::Document;
using DvJson::Handle;

// Line and column count from 1, in UTF-16 units, and a line feed starts a new line. The column is
// that of the offending unit, or one past the end when the text runs out: the six units of {"a":1
// give column 7.
struct ErrorCase {
  const char16_t* text;
  int32_t code;
  int32_t line;
  int32_t column;
};

// The text for failure messages; units outside ASCII show as '?'.
std::string Shown(const char16_t* text) {
  std::string narrow = "\"";
  // The loop stops at the first zero unit, so the text must be non-null and terminated. ASCII
  // control characters pass through unchanged, so a case with a line feed breaks the failure
  // message over several lines.
  for (const char16_t* p = text; *p; ++p) narrow.push_back(*p < 0x80 ? char(*p) : '?');
  return narrow + "\"";
}

// Codes and positions come from the Object attempt, the last one made, so
// errors inside values show when the value sits in an object or array.
TEST(DvJsonErrorTest, CodesAndPositions) {
  const ErrorCase cases[] = {
      {u"", DvJson::ErrObjectOpen, 1, 1},
      {u"-", DvJson::ErrObjectOpen, 1, 1},  // the Long attempt's ErrNumberEnd is overwritten
      {u"null", DvJson::ErrObjectOpen, 1, 1},
      {u" 12", DvJson::ErrObjectOpen, 1, 2},  // numbers must start the text
      {u"[-]", DvJson::ErrObjectOpen, 1, 1},  // the array's own error: ArrayAttemptErrors
      {u"{\"a\":-}", DvJson::ErrValue, 1, 7},  // after the consumed sign
      {u"{\"a\":-", DvJson::ErrNumberEnd, 1, 7},
      {u"{\"a\":tru}", DvJson::ErrValue, 1, 6},
      {u"{\"a\":nullx}", DvJson::ErrSeparator, 1, 10},
      {u"{\"a\":1.5}", DvJson::ErrSeparator, 1, 7},
      {u"{\"a\" 1}", DvJson::ErrColon, 1, 6},
      {u"{\"a\"", DvJson::ErrColon, 1, 5},
      {u"{\"a\":", DvJson::ErrColon, 1, 5},  // ":" as the last character starts nothing
      {u"{\"a\":1", DvJson::ErrSeparator, 1, 7},
      {u"{\"a\":1,}", DvJson::ErrStringOpen, 1, 8},
      {u"{1:2}", DvJson::ErrStringOpen, 1, 2},
      {u"{\"a\":\"\\q\"}", DvJson::ErrEscape, 1, 8},
      {u"{\"a\":\"\\u004\"}", DvJson::ErrEscape, 1, 8},
      {u"{\"a\":\"\\u0000\"}", DvJson::ErrEscape, 1, 8},
      {u"{\"a\":\"\\u00", DvJson::ErrEscape, 1, 8},
      {u"{\"a\":\"abc", DvJson::ErrStringClose, 1, 10},
      {u"{\"a\":\"abc\\", DvJson::ErrStringClose, 1, 11},
      {u"{\"a\":\"", DvJson::ErrStringOpen, 1, 6},  // a quote as the last character
      {u"{\"a\\z\":1}", DvJson::ErrEscape, 1, 5},
      {u"{\n  \"a\": 1,\n  \"b\" 2}", DvJson::ErrColon, 3, 7},
      {u"{\"a\":[1,\n\n x]}", DvJson::ErrValue, 3, 2},
      {u"{\"a\":\v1}", DvJson::ErrValue, 1, 6},  // VT is not whitespace here
      {u"{", DvJson::ErrObjectOpen, 1, 1},
      {u"{\"a\":{", DvJson::ErrObjectOpen, 1, 6},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    Document doc;
    EXPECT_FALSE(doc.Parse(c.text));
    // A failed parse leaves no partial tree, even where members were read before the fault, as in
    // the case with "a": 1 on its second line.
    EXPECT_EQ(doc.root(), nullptr);
    EXPECT_EQ(doc.error().code, c.code);
    EXPECT_EQ(doc.error().line, c.line);
    EXPECT_EQ(doc.error().column, c.column);
  }
}

// The same faults reported by the array attempt alone.
TEST(DvJsonErrorTest, ArrayAttemptErrors) {
  // With no Object attempt afterwards, the array's own findings survive: [-] gives ErrValue at
  // column 3 here, but ErrObjectOpen at column 1 through Parse.
  const ErrorCase cases[] = {
      {u"[-]", DvJson::ErrValue, 1, 3},  // a sign without digits fails silently
      {u"[-", DvJson::ErrNumberEnd, 1, 3},
      {u"[1.5]", DvJson::ErrSeparator, 1, 3},
      {u"[nullx]", DvJson::ErrSeparator, 1, 6},
      {u"[tru]", DvJson::ErrValue, 1, 2},
      {u"[1 2]", DvJson::ErrSeparator, 1, 4},
      {u"[1,]", DvJson::ErrValue, 1, 4},
      {u"[", DvJson::ErrArrayOpen, 1, 1},
      {u"[1", DvJson::ErrSeparator, 1, 3},
      {u"[\"a\"", DvJson::ErrSeparator, 1, 5},
      {u"[\"\\u004\"]", DvJson::ErrEscape, 1, 4},
      {u"[\"\\q\"]", DvJson::ErrEscape, 1, 4},
      {u"[\"abc", DvJson::ErrStringClose, 1, 6},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    Document doc;
    EXPECT_FALSE(doc.ParseValue(DvJson::kKindArray, c.text));
    EXPECT_EQ(doc.root(), nullptr);
    EXPECT_EQ(doc.error().code, c.code);
    EXPECT_EQ(doc.error().line, c.line);
    EXPECT_EQ(doc.error().column, c.column);
  }
}

TEST(DvJsonDocumentTest, VipLevelMemberAndMissingMemberLeftBehind) {
  Document doc;
  ASSERT_TRUE(doc.Parse(u"{\"viplevel\":3}"));
  auto* root = doc.As<DvJson::ValueObject>();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->members().size(), 1u);

  Handle level = doc[u"viplevel"];
  ASSERT_NE(level.As<DvJson::ValueLong>(), nullptr);
  EXPECT_EQ(level.As<DvJson::ValueLong>()->value(), 3);
  EXPECT_EQ(level.parent(), root);

  // Names are case-sensitive; reading a missing one adds a null member.
  Handle other = doc[u"VipLevel"];
  EXPECT_EQ(other.kind(), DvJson::kKindNull);
  // Indexing is not a pure read: the lookup of "VipLevel" has grown the object from one member to
  // two. Code that only inspects a document must allow for this.
  EXPECT_EQ(root->members().size(), 2u);
  EXPECT_EQ(root->Find(u"viplevel")->kind(), DvJson::kKindLong);
}

TEST(DvJsonDocumentTest, TopLevelAttemptOrder) {
  struct Case {
    const char16_t* text;
    DvJson::ValueKind kind;
  };
  // Text after the value is ignored at the top level, so 12abc is a number and trueish a bool.
  // Leading whitespace is accepted before strings, arrays and objects, but not before numbers or
  // literals.
  const Case cases[] = {
      {u"true", DvJson::kKindBool},      {u"false", DvJson::kKindBool},
      {u"12abc", DvJson::kKindLong},     {u"1.5", DvJson::kKindLong},
      {u"  \"s\"", DvJson::kKindString}, {u"\t[1]", DvJson::kKindArray},
      {u"\r\n{}", DvJson::kKindObject},  {u"{}", DvJson::kKindObject},
      {u"[]", DvJson::kKindArray},       {u"{} trailing", DvJson::kKindObject},
      {u"-0", DvJson::kKindLong},        {u"trueish", DvJson::kKindBool},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    Document doc;
    ASSERT_TRUE(doc.Parse(c.text));
    ASSERT_NE(doc.root(), nullptr);
    EXPECT_EQ(doc.root()->kind(), c.kind);
    EXPECT_EQ(doc.root()->parent(), nullptr);
    // The error must be cleared on success: {} is reached only after the array attempt has failed
    // with ErrArrayOpen, and that code must not remain.
    EXPECT_EQ(doc.error().code, 0);
  }
  Document number;
  ASSERT_TRUE(number.Parse(u"1.5"));
  // Digits are read up to the point and the rest is dropped, giving 1. Inside an object the same
  // text fails, because a separator is expected where the point stands.
  EXPECT_EQ(number.As<DvJson::ValueLong>()->value(), 1);
  Document word;
  ASSERT_TRUE(word.Parse(u"false"));
  EXPECT_EQ(word.As<DvJson::ValueBool>()->value(), 0);
}

// One attempt alone: where its value ends, and what a failure recorded (a
// literal or a number that does not start the text records nothing).
TEST(DvJsonDocumentTest, OneAttemptEndsAfterItsValue) {
  // The end is an offset from the start of the text, so it includes leading whitespace but not
  // what follows the value: a tab, then "a", then b gives 4.
  struct Case {
    DvJson::ValueKind kind;
    const char16_t* text;
    bool parsed;
    size_t end;    // when parsed
    int32_t code;  // when not
    int32_t column;
  };
  // null parses here when asked for by kind, although Parse refuses it as a whole text.
  const Case cases[] = {
      {DvJson::kKindLong, u"12 x", true, 2, 0, 0},
      {DvJson::kKindNull, u"nullx", true, 4, 0, 0},
      {DvJson::kKindString, u"\t\"a\"b", true, 4, 0, 0},
      {DvJson::kKindObject, u" {} [", true, 3, 0, 0},
      {DvJson::kKindArray, u"[1,[2]] ", true, 7, 0, 0},
      {DvJson::kKindBool, u" true", false, 0, DvJson::ErrNone, -1},
      {DvJson::kKindLong, u"x", false, 0, DvJson::ErrNone, -1},
      {DvJson::kKindArray, u"{}", false, 0, DvJson::ErrArrayOpen, 1},
      {DvJson::kKindString, u"  x", false, 0, DvJson::ErrStringOpen, 3},
      {DvJson::kKindNone, u"1", false, 0, DvJson::ErrNone, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    Document doc;
    // No case ends at 99, so the value shows whether a failed attempt wrote to the output.
    size_t end = 99;
    EXPECT_EQ(doc.ParseValue(c.kind, c.text, &end), c.parsed);
    if (c.parsed) {
      ASSERT_NE(doc.root(), nullptr);
      EXPECT_EQ(doc.root()->kind(), c.kind);
      EXPECT_EQ(end, c.end);
      EXPECT_EQ(doc.error().code, DvJson::ErrNone);
    } else {
      EXPECT_EQ(doc.root(), nullptr);
      EXPECT_EQ(end, 99u) << "left alone on failure";
      EXPECT_EQ(doc.error().code, c.code);
      // A column of -1 means that no position was recorded, which goes together with ErrNone. A
      // caller therefore cannot take a zero code alone as proof of success.
      EXPECT_EQ(doc.error().column, c.column);
    }
  }
}

// An opener as the last unit of the text is an error, but a closer in that place must be accepted.
// These texts guard the end-of-text check against refusing both.
TEST(DvJsonDocumentTest, EmptyContainersAtTheEndOfTheText) {
  for (const char16_t* text : {u"{}", u"[]", u" { } ", u"[[]]", u"{\"a\":{}}", u"{\"a\":[]}"}) {
    SCOPED_TRACE(Shown(text));
    Document doc;
    EXPECT_TRUE(doc.Parse(text));
  }
  Document doc;
  ASSERT_TRUE(doc.Parse(u"[[],{}]"));
  auto* array = doc.As<DvJson::ValueArray>();
  ASSERT_EQ(array->count(), 2u);
  EXPECT_EQ(array->at(0)->kind(), DvJson::kKindArray);
  EXPECT_EQ(array->at(1)->kind(), DvJson::kKindObject);
}

TEST(DvJsonDocumentTest, NumbersWrapModulo32Bits) {
  struct Case {
    const char16_t* text;
    int32_t value;
  };
  // Values outside the range are reduced modulo 2^32 and then read as signed. For -2147483649,
  // adding 4294967296 gives 2147483647, which is INT32_MAX. Leading zeros do not switch to octal.
  const Case cases[] = {
      {u"2147483647", INT32_MAX},  {u"2147483648", INT32_MIN}, {u"-2147483648", INT32_MIN},
      {u"-2147483649", INT32_MAX}, {u"4294967296", 0},         {u"4294967297", 1},
      {u"007", 7},                 {u"-0", 0},
      {u"99999999999999999999999999999999", -1},  // 10^32 is 0 modulo 2^32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    Document doc;
    ASSERT_TRUE(doc.Parse(c.text));
    ASSERT_NE(doc.As<DvJson::ValueLong>(), nullptr);
    EXPECT_EQ(doc.As<DvJson::ValueLong>()->value(), c.value);
  }
}

TEST(DvJsonDocumentTest, StringEscapes) {
  struct Case {
    const char16_t* text;
    std::u16string value;
  };
  const Case cases[] = {
      {u"\"a\\u0041\"", u"aA"},
      {u"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", u"\"\\/\b\f\n\r\t"},
      {u"\"\\u00e9\\u00C9\"", u"\u00e9\u00c9"},
      {u"\"\\uD83D\\uDE00\"", u"\U0001F600"},
      {u"\"\\uD800x\"", std::u16string{char16_t(0xD800), u'x'}},  // lone surrogate kept
      {u"\"raw\tcontrol\x01\"", u"raw\tcontrol\x01"},
      {u"\"\"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    Document doc;
    ASSERT_TRUE(doc.Parse(c.text));
    ASSERT_NE(doc.As<DvJson::ValueString>(), nullptr);
    EXPECT_EQ(doc.As<DvJson::ValueString>()->value(), c.value);
  }
}

TEST(DvJsonDocumentTest, RepeatedMembersKeepTheLastAndSortByUtf16Units) {
  Document doc;
  // U+1F600 is a surrogate pair (D83D DE00) and so sorts before U+FFFF by
  // UTF-16 units, though after it by code points.
  ASSERT_TRUE(doc.Parse(
      u"{\"b\":1,\"ab\":2,\"a\":3,\"B\":4,\"b\":5,\"\\uFFFF\":6,\"\\uD83D\\uDE00\":7}"));
  auto* root = doc.As<DvJson::ValueObject>();
  ASSERT_NE(root, nullptr);
  std::vector<std::u16string> names;
  std::vector<int32_t> values;
  for (const auto& member : root->members()) {
    names.push_back(member.first);
    // The cast is unchecked and holds only because the text gives numbers to its members. Another
    // kind of value in the text would need a kind check first.
    values.push_back(static_cast<DvJson::ValueLong*>(member.second)->value());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"B", u"a", u"ab", u"b", u"\U0001F600",
                                                u"\uFFFF"}));
  // Seven members were written but six remain, since the second "b" replaced 1 with 5. The values
  // follow the sorted names, not the order in the text.
  EXPECT_EQ(values, (std::vector<int32_t>{4, 3, 2, 5, 7, 6}));
  // A value can find its own name through its slot, which must still point at the right entry
  // after the repeated member was stored.
  EXPECT_EQ(root->Find(u"b")->slot().member->first, u"b");
}

TEST(DvJsonDocumentTest, ArrayCapacityGrowsByFive) {
  struct Case {
    const char16_t* text;
    uint32_t count, capacity;
  };
  // Capacity is the count rounded up to a multiple of five, with nothing reserved for an empty
  // array: 6 elements need 10 places and 11 need 15.
  const Case cases[] = {{u"[]", 0, 0},
                        {u"[1]", 1, 5},
                        {u"[1,2,3,4,5]", 5, 5},
                        {u"[1,2,3,4,5,6]", 6, 10},
                        {u"[0,0,0,0,0,0,0,0,0,0,0]", 11, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    Document doc;
    ASSERT_TRUE(doc.Parse(c.text));
    auto* array = doc.As<DvJson::ValueArray>();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count(), c.count);
    EXPECT_EQ(array->capacity(), c.capacity);
    for (uint32_t i = 0; i < array->count(); ++i) {
      // Growth must leave these links intact, because replacing an element in place depends on its
      // index and parent.
      EXPECT_EQ(array->at(i)->slot().index, i);
      EXPECT_EQ(array->at(i)->parent(), array);
    }
  }
}

TEST(DvJsonMemberAccessTest, CreatesWhatIsMissing) {
  Document empty;
  Handle member = empty[u"x"];
  // A document without a root gets an object as its root on the first lookup, unlike one whose
  // root is already a number.
  ASSERT_NE(empty.As<DvJson::ValueObject>(), nullptr);
  EXPECT_EQ(member.kind(), DvJson::kKindNull);

  // A chain through null members turns each into an object.
  Handle deep = empty[u"x"][u"y"][u"z"];
  // The last link stays null because nothing was looked up in it; only x and y had to become
  // objects.
  EXPECT_EQ(deep.kind(), DvJson::kKindNull);
  auto* x = empty.As<DvJson::ValueObject>()->Find(u"x");
  ASSERT_EQ(x->kind(), DvJson::kKindObject);
  EXPECT_EQ(static_cast<DvJson::ValueObject*>(x)->Find(u"y")->kind(), DvJson::kKindObject);
}

TEST(DvJsonMemberAccessTest, ReplacesNonObjectsInsideTheirContainer) {
  Document doc;
  ASSERT_TRUE(doc.Parse(u"{\"n\":5,\"list\":[1,\"s\",3]}"));
  Handle n = doc[u"n"];
  Handle n_member = n[u"inner"];
  EXPECT_EQ(n.kind(), DvJson::kKindObject);  // the handle now designates the new object
  EXPECT_EQ(n_member.parent(), n.value());
  auto* root = doc.As<DvJson::ValueObject>();
  EXPECT_EQ(root->Find(u"n"), n.value());
  // The new object takes over the member's slot, so the name "n" still leads to it and it still
  // knows that name. The old 5 is gone.
  EXPECT_EQ(n.value()->slot().member->first, u"n");

  auto* list = doc[u"list"].As<DvJson::ValueArray>();
  ASSERT_NE(list, nullptr);
  Handle second(list, list->at(1));
  // The result is dropped on purpose: the lookup itself turns the string "s" into an object within
  // the array.
  second[u"k"];
  ASSERT_EQ(list->count(), 3u);
  EXPECT_EQ(list->at(1)->kind(), DvJson::kKindObject);
  // Replacement keeps the position and the count, so the neighbour at index 2 is neither moved nor
  // changed.
  EXPECT_EQ(list->at(1)->slot().index, 1u);
  EXPECT_EQ(list->at(1)->parent(), list);
  EXPECT_EQ(list->at(2)->kind(), DvJson::kKindLong);

  // Called on the value itself: the value is replaced, the result is usable.
  Handle third = (*list->at(2))[u"k"];
  EXPECT_EQ(third.kind(), DvJson::kKindNull);
  // The element is fetched from the list again, since the pointer used for the lookup designated
  // the number that was replaced.
  EXPECT_EQ(list->at(2)->kind(), DvJson::kKindObject);
}

TEST(DvJsonMemberAccessTest, TopLevelNonObjectsAndEmptyHandlesGiveEmpty) {
  Document number;
  ASSERT_TRUE(number.Parse(u"12"));
  // A root has no container in which it could be replaced, so the lookup gives an empty handle and
  // leaves the 12 as it was. Callers must test for empty before using such a result.
  EXPECT_TRUE(number[u"x"].empty());
  EXPECT_EQ(number.root()->kind(), DvJson::kKindLong);
  EXPECT_TRUE(Handle()[u"x"].empty());
}

TEST(DvJsonDocumentTest, ParseReplacesAnOldRootAndFailureLeavesItEmpty) {
  Document doc;
  ASSERT_TRUE(doc.Parse(u"{\"a\":1}"));
  EXPECT_FALSE(doc.Parse(u"{\"a\":"));
  // The old root is dropped even though the new text fails, so a caller cannot fall back on the
  // earlier tree.
  EXPECT_EQ(doc.root(), nullptr);
  EXPECT_FALSE(doc.Parse(nullptr));
  // A null text fails with the same code as an empty one.
  EXPECT_EQ(doc.error().code, DvJson::ErrObjectOpen);
}

// Builds depth containers around inner; depth 2 with braces and 1 gives {"k":{"k":1}}. Each object
// level adds five units before the inner text, a width the column check in NestingIsBounded relies
// on.
std::u16string Nested(int depth, char16_t open, const std::u16string& inner, char16_t close) {
  std::u16string text;
  for (int i = 0; i < depth; ++i) {
    text += open;
    if (open == u'{') text += u"\"k\":";
  }
  text += inner;
  text.append(static_cast<size_t>(depth), close);
  return text;
}

TEST(DvJsonBadInputTest, NestingIsBounded) {
  const int bound = DvJson::kMaxNestingDepth;
  for (char16_t open : {u'[', u'{'}) {
    const char16_t close = open == u'[' ? u']' : u'}';
    Document ok;
    EXPECT_TRUE(ok.Parse(Nested(bound, open, u"1", close).c_str()));

    Document deep;
    const std::u16string text = Nested(bound + 1, open, u"1", close);
    EXPECT_FALSE(deep.Parse(text.c_str()));
    // Only objects can show the code here: for arrays, the Object attempt that follows overwrites
    // it with its own error at the first unit.
    if (open == u'{') {
      EXPECT_EQ(deep.error().code, DvJson::ErrValue);
      // At the opener that would have been one level too deep.
      EXPECT_EQ(deep.error().column, static_cast<int32_t>(bound * 5 + 1));
    }
    Document very_deep;
    // About a million levels must be refused at the bound; a parser that recursed through them
    // could exhaust the stack.
    EXPECT_FALSE(very_deep.Parse(Nested(1 << 20, open, u"", close).c_str()));
  }
}

TEST(DvJsonBadInputTest, UnterminatedAndHugeTextsFailOrParseWithoutCrashing) {
  const char16_t* texts[] = {u"[",     u"{",        u"\"",       u"[\"",    u"{\"",
                             u"{\"a",  u"{\"a\"",   u"{\"a\":",  u"[1,",    u"[\"\\",
                             u"[\"\\u", u"[\"\\uD8", u"[t",      u"[f",     u"[n",
                             u"-",     u"[-",       u"{\"a\":[", u"{\"a\":{"};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Shown(text));
    Document doc;
    EXPECT_FALSE(doc.Parse(text));
    // Parse ends with the Object attempt, which records a code for these texts, so a failure is
    // not left without a reason.
    EXPECT_NE(doc.error().code, 0);
  }
  std::u16string huge = u"\"";
  huge.append(size_t{1} << 20, u'x');
  huge += u"\"";
  Document string_doc;
  ASSERT_TRUE(string_doc.Parse(huge.c_str()));
  EXPECT_EQ(string_doc.As<DvJson::ValueString>()->value().size(), size_t{1} << 20);

  huge.pop_back();  // unterminated: ErrStringClose at the end, inside an object
  // The object wrapper keeps ErrStringClose visible. For a bare string, the later Object attempt
  // would replace it with ErrObjectOpen.
  huge = u"{\"a\":" + huge;
  Document unterminated;
  EXPECT_FALSE(unterminated.Parse(huge.c_str()));
  EXPECT_EQ(unterminated.error().code, DvJson::ErrStringClose);
  // The text has 5 + 1 + 1048576 = 1048582 units, so the error stands one past its end, at column
  // 1048583.
  EXPECT_EQ(unterminated.error().column, static_cast<int32_t>(huge.size() + 1));

  std::u16string many = u"[";
  for (int i = 0; i < 50000; ++i) many += u"0,";
  many += u"0]";
  Document array_doc;
  ASSERT_TRUE(array_doc.Parse(many.c_str()));
  // The loop adds 50000 zeros, each with a comma, and the last zero stands before the bracket,
  // hence the extra one.
  EXPECT_EQ(array_doc.As<DvJson::ValueArray>()->count(), 50001u);
}

}  // namespace
