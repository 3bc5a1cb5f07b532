#include "quality/white_list.h"

#include <cstring>

#include "platform/portable/utf.h"
#include "quality/xml_nesting.h"

namespace popCtrl {

namespace {

// TinyXML steps over a UTF-8 sequence by its lead byte without looking for
// the terminator, so a text that ends inside one is read a few bytes past
// its end; these zeros stop it there.
constexpr size_t kParsePadding = 16;

bool EqualsFoldedAsciiNarrow(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + ('a' - 'A'));
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + ('a' - 'A'));
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

ZUTF8ToUTF16Ex::ZUTF8ToUTF16Ex(const char* utf8) : text_(inline_) {
  const size_t n = utf8 == nullptr ? 0 : std::strlen(utf8);
  // UTF-16 needs at most one unit per UTF-8 byte, plus the terminator.
  if (n + 1 > kInlineUnits) {
    heap_.reset(new char16_t[n + 1]);
    text_ = heap_.get();
  }
  length_ = n == 0 ? 0 : platform::DecodeUtf8(utf8, n, text_);
  text_[length_] = u'\0';
}

bool WhiteListCursor::LoadText(std::string_view text) {
  current_ = nullptr;
  document_.Clear();
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (XmlNestsDeeperThan(text, kMaxWhiteListNesting)) return false;
  std::string padded;
  padded.reserve(text.size() + kParsePadding);
  padded.assign(text);
  padded.append(kParsePadding, '\0');
  document_.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return !document_.Error();
}

void WhiteListCursor::ToRoot() { current_ = document_.FirstChildElement(); }

bool WhiteListCursor::ToChild(const char* name) {
  if (current_ == nullptr) return false;
  TiXmlElement* child = current_->FirstChildElement(name);
  if (child == nullptr) return false;
  current_ = child;
  return true;
}

bool WhiteListCursor::ToNextItem() {
  if (current_ == nullptr) return false;
  TiXmlElement* next = current_->NextSiblingElement("item");
  if (next == nullptr) return false;
  current_ = next;
  return true;
}

void WhiteListCursor::ToParent() {
  if (current_ != nullptr && current_->Parent() != nullptr) current_ = current_->Parent();
}

bool WhiteListCursor::ReadIpAttribute(std::u16string* text) const {
  text->clear();
  const TiXmlElement* element = current_ == nullptr ? nullptr : current_->ToElement();
  if (element == nullptr) return false;
  for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
    if (!EqualsFoldedAsciiNarrow(a->Name(), "ipaddres")) continue;
    const ZUTF8ToUTF16Ex value(a->Value());
    text->assign(value.c_str(), value.length());
    return true;
  }
  return false;
}

}  // namespace popCtrl
