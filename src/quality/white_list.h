// The XML white list of network addresses, read through TinyXML 2.6.
//
// The list's text is the body of data/whiteurl.dat (zaef_container.h):
//
//   <anything>
//     <whiteiphost>
//       <whiteiphostfull> <item ipaddres="10.20.30.40."/> ... </whiteiphostfull>
//       <whiteiphostblur> <item ipaddres="10.20."/> ... </whiteiphostblur>
//     </whiteiphost>
//   </anything>
//
// Element names match exactly; the attribute name matches without regard to
// case. Nothing here locks: a cursor belongs to one thread at a time.
#ifndef ZPOPCTRL_QUALITY_WHITE_LIST_H_
#define ZPOPCTRL_QUALITY_WHITE_LIST_H_

#include <tinyxml.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace popCtrl {

// Elements open inside each other beyond this make LoadText fail before
// TinyXML, which recurses once per level, sees the text. A white list needs 4.
constexpr int kMaxWhiteListNesting = 64;

// UTF-8 to UTF-16 for short texts without a heap allocation: a text of fewer
// than 128 bytes is converted into the inline buffer (128 units with the
// terminator), a longer one into a heap buffer. Ill-formed UTF-8 becomes
// U+FFFD (platform/portable/utf.h). Not copyable: c_str() may point into the object.
class ZUTF8ToUTF16Ex {
 public:
  // utf8 is NUL-terminated; null converts as the empty text.
  explicit ZUTF8ToUTF16Ex(const char* utf8);
  ZUTF8ToUTF16Ex(const ZUTF8ToUTF16Ex&) = delete;
  ZUTF8ToUTF16Ex& operator=(const ZUTF8ToUTF16Ex&) = delete;

  const char16_t* c_str() const { return text_; }  // NUL-terminated
  size_t length() const { return length_; }        // units, terminator excluded
  bool on_heap() const { return heap_ != nullptr; }

  static constexpr size_t kInlineUnits = 128;

 private:
  char16_t inline_[kInlineUnits];    // the text when short enough
  std::unique_ptr<char16_t[]> heap_;  // the text otherwise
  char16_t* text_;                    // inline_ or heap_
  size_t length_ = 0;                 // units before the terminator
};

// A TinyXML document and a current node inside it. Moves never leave the
// current node dangling: a failed move stays where it was.
class WhiteListCursor {
 public:
  WhiteListCursor() = default;
  WhiteListCursor(const WhiteListCursor&) = delete;
  WhiteListCursor& operator=(const WhiteListCursor&) = delete;

  // Empties the document and parses text up to its first zero byte, with
  // TinyXML's encoding detection (a UTF-8 byte-order mark or an encoding
  // declaration). True when TinyXML reports no error. A text nested deeper
  // than kMaxWhiteListNesting is refused without being parsed. No node is
  // current afterwards.
  bool LoadText(std::string_view text);

  // The document's first child element becomes current (none when it has
  // no element).
  void ToRoot();
  // Moves to the current node's first child element named name; false (no
  // move) when there is none or no current node.
  bool ToChild(const char* name);
  // Moves to the next sibling element named "item"; false (no move) when
  // there is none.
  bool ToNextItem();
  // Moves to the parent node when there is one.
  void ToParent();

  // Empties *text, then sets it to the UTF-16 value of the current element's
  // first attribute named "ipaddres" in any case. False when no element is
  // current or it has no such attribute.
  bool ReadIpAttribute(std::u16string* text) const;

 private:
  TiXmlDocument document_;
  TiXmlNode* current_ = nullptr;  // a node of document_, or null
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_WHITE_LIST_H_
