// The deepest element of a tree TinyXML built, the root element counting 1.
// TinyXML links every node it starts, also when the parse fails later, so
// this is how deep its recursion went. Shared by the nesting test and the
// white list's fuzz target.
#ifndef ZPOPCTRL_TESTS_XML_TREE_DEPTH_H_
#define ZPOPCTRL_TESTS_XML_TREE_DEPTH_H_

#include <tinyxml.h>

#include <utility>
#include <vector>

namespace zpc_test {

inline int TreeDepth(const TiXmlNode* root) {
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> stack = {{root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    for (const TiXmlNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
      const int d = c->ToElement() != nullptr ? depth + 1 : depth;
      if (d > deepest) deepest = d;
      stack.push_back({c, d});
    }
  }
  return deepest;
}

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_XML_TREE_DEPTH_H_
