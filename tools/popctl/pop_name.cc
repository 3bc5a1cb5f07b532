/*
 * Converts a parsed pop name to UTF-16 and tests it against the module's storage rule; Parsed must
 * run before CheckPopName, which reads the given and text it sets.
 */
#include "pop_name.h"

#include "output.h"
#include "platform/portable/utf.h"
#include "store/show_records.h"

namespace popctl {

void PopName::Parsed(bool was_given) {
  given = was_given;
  text = popCtrl::platform::Utf8ToUtf16(utf8);
}

bool CheckPopName(const PopName& name) {
  if (!name.given || popCtrl::IsStorablePopName(name.text.c_str())) return true;
  std::string why;
  if (name.text.empty()) {
    why = "it is empty";
  } else if (name.text.size() > popCtrl::kMaxPopNameUnits) {
    // Units, not characters: a character outside the Basic Multilingual Plane takes two.
    why = "it is longer than " + std::to_string(popCtrl::kMaxPopNameUnits) + " UTF-16 units";
  } else if (name.text.find_first_of(u"\r\n") != std::u16string::npos) {
    why = "it holds a line break";
  } else {
    why = "a record file would not give it back as itself (blanks at either end?)";
  }
  PrintError("invalid pop name \"%s\": %s; the module refuses it for every call",
             Printable(name.utf8).c_str(), why.c_str());
  return false;
}

}  // namespace popctl
