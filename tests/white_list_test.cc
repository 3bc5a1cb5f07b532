// The white list's XML cursor over TinyXML, and the short-text converter it
// reads attribute values with.
#include "quality/white_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using popCtrl::WhiteListCursor;
using popCtrl::ZUTF8ToUTF16Ex;

TEST(ZUTF8ToUTF16ExTest, ShortTextsStayInlineLongOnesGoToTheHeap) {
  const std::string fits(127, 'a');  // 127 units and the terminator: 128
  const ZUTF8ToUTF16Ex inline_text(fits.c_str());
  EXPECT_FALSE(inline_text.on_heap());
  EXPECT_EQ(std::u16string(inline_text.c_str()), std::u16string(127, u'a'));

  // One unit more than fits: 128 and the terminator need 129, so the text moves to the heap.
  const std::string longer(128, 'b');
  const ZUTF8ToUTF16Ex heap_text(longer.c_str());
  EXPECT_TRUE(heap_text.on_heap());
  EXPECT_EQ(heap_text.length(), 128u);
  EXPECT_EQ(std::u16string(heap_text.c_str()), std::u16string(128, u'b'));

  // Three bytes become one unit, four bytes become a surrogate pair, and the invalid byte 0xFF
  // becomes the replacement character.
  const ZUTF8ToUTF16Ex mixed("1.2\xE3\x80\x90\xF0\x9F\x98\x80\xFF");
  EXPECT_EQ(std::u16string(mixed.c_str()), u"1.2\u3010\U0001F600\uFFFD");
  EXPECT_EQ(ZUTF8ToUTF16Ex(nullptr).length(), 0u);
  // A null source acts as an empty text, and c_str still gives a terminated string.
  EXPECT_EQ(ZUTF8ToUTF16Ex(nullptr).c_str()[0], u'\0');
}

class WhiteListCursorTest : public ::testing::Test {
 protected:
  // The pattern of the current element, or "<none>".
  std::u16string Pattern() const {
    // The stale text shows whether a failed read empties its output; if it does not, the result is
    // "<not emptied>".
    std::u16string text = u"stale";
    return cursor_.ReadIpAttribute(&text) ? text : (text.empty() ? u"<none>" : u"<not emptied>");
  }

  WhiteListCursor cursor_;
};

TEST_F(WhiteListCursorTest, WalksTheListsAndMatchesOnlyTheAttributeWithoutCase) {
  // The leading bytes are a UTF-8 byte order mark, which must not hinder the parse. Of the seven
  // elements in the list, five are named exactly "item".
  ASSERT_TRUE(cursor_.LoadText(
      "\xEF\xBB\xBF<root>"
      "<whiteiphost>"
      "<whiteiphostfull>"
      "<item ipaddres=\"1.\"/><other ipaddres=\"x\"/><Item ipaddres=\"y\"/>"
      "<item IPADDRES=\"2.\"/><item/><item ipaddress=\"z\" IpAddres=\"3.\"/>"
      "<item ipaddres=\"\xE2\x82\xAC.\"/>"
      "</whiteiphostfull>"
      "</whiteiphost>"
      "</root>"));
  cursor_.ToRoot();
  EXPECT_FALSE(cursor_.ToChild("WhiteIpHost"));  // element names match exactly
  ASSERT_TRUE(cursor_.ToChild("whiteiphost"));
  ASSERT_TRUE(cursor_.ToChild("whiteiphostfull"));
  ASSERT_TRUE(cursor_.ToChild("item"));
  std::vector<std::u16string> seen = {Pattern()};
  while (cursor_.ToNextItem()) seen.push_back(Pattern());
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"1.", u"2.", u"<none>", u"3.", u"\u20AC."}));
  // A failed move stays put.
  EXPECT_FALSE(cursor_.ToNextItem());
  EXPECT_EQ(Pattern(), u"\u20AC.");
  EXPECT_FALSE(cursor_.ToChild("item"));
  EXPECT_EQ(Pattern(), u"\u20AC.");
  // From the item up to "whiteiphostfull", then up to "whiteiphost".
  cursor_.ToParent();
  cursor_.ToParent();
  EXPECT_TRUE(cursor_.ToChild("whiteiphostfull"));  // back at "whiteiphost"
}

TEST_F(WhiteListCursorTest, BadTextsFailAndLeaveNoCurrentNode) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"unclosed", "<root><whiteiphost>"},
      {"mismatched", "<root></toor>"},
      {"no element", "just text"},
      {"deeply nested", [] {
         // TinyXML parses nested elements by recursion, so without a limit a text this deep could
         // exhaust the stack. It is also unclosed, which is why the next row is needed.
         std::string t;
         for (int i = 0; i < 200000; ++i) t += "<a>";
         return t;
       }()},
      {"nested past the limit", [] {
         std::string t;
         // The <= makes one level more than the limit. Every tag is closed, so only the depth can
         // make this text fail.
         for (int i = 0; i <= popCtrl::kMaxWhiteListNesting; ++i) t += "<a>";
         for (int i = 0; i <= popCtrl::kMaxWhiteListNesting; ++i) t += "</a>";
         return t;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good text goes in first, so each failure meets a cursor that already holds a document and
    // a current node.
    ASSERT_TRUE(cursor_.LoadText("<ok/>"));
    cursor_.ToRoot();
    EXPECT_FALSE(cursor_.LoadText(c.text));
    // With no current node, moving and reading must report failure rather than use a node of the
    // earlier document.
    EXPECT_FALSE(cursor_.ToChild("whiteiphost"));
    EXPECT_EQ(Pattern(), u"<none>");
  }
  // At the limit the text is parsed.
  std::string at_limit;
  // Exactly the limit, one level fewer than the failing row, so the two together fix the boundary.
  for (int i = 0; i < popCtrl::kMaxWhiteListNesting; ++i) at_limit += "<a>";
  for (int i = 0; i < popCtrl::kMaxWhiteListNesting; ++i) at_limit += "</a>";
  EXPECT_TRUE(cursor_.LoadText(at_limit));
  // The text ends at its first zero byte.
  EXPECT_TRUE(cursor_.LoadText(std::string("<a/>\0<b>", 8)));
  // A text cut inside a UTF-8 sequence, which TinyXML steps over whole.
  EXPECT_FALSE(cursor_.LoadText("\xEF\xBB\xBF<a x='\xF0"));
}

}  // namespace
