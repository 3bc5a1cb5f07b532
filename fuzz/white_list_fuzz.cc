// Fuzz target for the white list's XML: the nesting scan never says less than
// TinyXML reaches, and whatever passes it loads and walks without a crash.
//
// Built with -DZPC_BUILD_FUZZ=ON under clang; scripts/fuzz.sh builds and runs it.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quality/white_list.h"
#include "quality/xml_nesting.h"
#include "../tests/xml_tree_depth.h"

namespace {

using zpc_test::TreeDepth;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Deeper texts are what the scan exists to keep from TinyXML.
  if (popCtrl::XmlNestsDeeperThan(text, 256)) return 0;
  std::string padded = text.substr(0, text.find('\0'));
  padded.append(16, '\0');
  TiXmlDocument doc;
  doc.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  const int depth = TreeDepth(&doc);
  if (depth >= 2 && !popCtrl::XmlNestsDeeperThan(text, depth - 2)) __builtin_trap();

  popCtrl::WhiteListCursor cursor;
  if (!cursor.LoadText(text)) return 0;
  cursor.ToRoot();
  std::u16string pattern;
  while (cursor.ToChild("item") || cursor.ToChild("whiteiphost")) {
    cursor.ReadIpAttribute(&pattern);
    while (cursor.ToNextItem()) cursor.ReadIpAttribute(&pattern);
  }
  cursor.ToParent();
  return 0;
}
