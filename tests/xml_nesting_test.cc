// The nesting bound is only worth something if it never falls below what
// TinyXML itself reaches: checked on hand-made traps and on random texts
// built from the pieces TinyXML treats specially.
#include "quality/xml_nesting.h"
#include "xml_tree_depth.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using popCtrl::XmlNestsDeeperThan;

std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

using zpc_test::TreeDepth;

int TinyXmlDepth(const std::string& text) {
  std::string padded = text;
  padded.append(16, '\0');
  TiXmlDocument doc;
  doc.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return TreeDepth(&doc);
}

TEST(XmlNestingTest, CountsOpenElements) {
  EXPECT_FALSE(XmlNestsDeeperThan(Repeat("<a>", 64), 64));
  EXPECT_TRUE(XmlNestsDeeperThan(Repeat("<a>", 65), 64));
  EXPECT_TRUE(XmlNestsDeeperThan(Repeat("<a>", 1000000), 64));
  // Closed and empty elements do not add up.
  EXPECT_FALSE(XmlNestsDeeperThan("<r>" + Repeat("<a></a><b/>", 1000) + "</r>", 2));
  // The first zero byte ends the text.
  EXPECT_FALSE(XmlNestsDeeperThan(std::string("<a>\0<a><a>", 10), 1));
  EXPECT_FALSE(XmlNestsDeeperThan("", 0));
}

TEST(XmlNestingTest, EndTagsHiddenFromTinyXmlDoNotCount) {
  // Each piece holds an end tag that TinyXML never sees as one, so it nests
  // 100 deep; a scan that counted every "</" would see depth 1.
  const std::pair<const char*, std::string> traps[] = {
      {"comment", "<a><!-- </a> -->"},
      {"cdata", "<a><![CDATA[ </a> ]]>"},
      {"quoted attribute", "<a x='</a>'>"},
      {"doctype-like unknown node", "<a><!x </a>"},
      {"declaration value", "<a><?xml version='</a>'?>"},
      // After a byte-order mark TinyXML steps over a UTF-8 lead byte's
      // whole sequence, '<' included.
      {"utf-8 lead byte", "<a>\xF0</a>"},
      // A numeric entity runs to the next ';' when the units before it are
      // digits back to an 'x'.
      {"numeric entity", "<a>&#x</a>&#x41;"},
  };
  for (const auto& [name, piece] : traps) {
    SCOPED_TRACE(name);
    const std::string text = "\xEF\xBB\xBF" + Repeat(piece, 100);
    ASSERT_GE(TinyXmlDepth(text), 100);
    EXPECT_TRUE(XmlNestsDeeperThan(text, 64));
  }
  // Without the mark the lead byte is one character and the end tag is real.
  EXPECT_LE(TinyXmlDepth(Repeat("<a>\xF0</a>", 100)), 1);
  EXPECT_FALSE(XmlNestsDeeperThan(Repeat("<a>\xF0</a>", 100), 1));
  // A declaration naming UTF-8 switches TinyXML to it, too.
  const std::string declared =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Repeat("<a>\xE0</a>", 100);
  ASSERT_GE(TinyXmlDepth(declared), 100);
  EXPECT_TRUE(XmlNestsDeeperThan(declared, 64));
}

TEST(XmlNestingTest, NeverBelowTinyXmlOnRandomTexts) {
  const std::vector<std::string> pieces = {
      "<a>", "<b x='1'>", "</a>", "</b>", "<a/>", "<c y=\"2\"/>", "<!--", "-->",
      "<![CDATA[", "]]>", "<?xml version='1.0'?>", "<?xml encoding='UTF-8'?>",
      "<?xml encoding='latin1'?>", "<!DOCTYPE r>", "<?pi x?>", "\xEF\xBB\xBF", "\xF0", "\xE3",
      "\xC3", "'", "\"", ">", "<", "/", "/>", " ", "\n", "text", "&#x41;", "&amp;", "=", "<_u",
      "<\xC3\xA9>", "<a z=1>", "<a q='>'>", "</", "<r>", "&#x", "&#", ";", "x", "\xEF\xBF\xBE",
      "<?XML encoding=\"utf8\" ?>", "<?xml "};
  std::mt19937 rng(20240620);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  int nested = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) text += pieces[pick(rng)];
    const int depth = TinyXmlDepth(text);
    // The deepest element sits inside depth - 1 open ones.
    if (depth < 2) continue;
    ++nested;
    ASSERT_TRUE(XmlNestsDeeperThan(text, depth - 2)) << text;
  }
  EXPECT_GT(nested, 1000);  // the pieces do build nested texts
}

}  // namespace
