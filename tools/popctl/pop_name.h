// A pop name as the pop commands take it from the command line.
#ifndef ZPOPCTRL_TOOLS_POPCTL_POP_NAME_H_
#define ZPOPCTRL_TOOLS_POPCTL_POP_NAME_H_

#include <string>

namespace popctl {

struct PopName {
  bool given = false;  // absent: the module gets a null name
  std::string utf8;    // as given
  std::u16string text;

  // Once the parser has filled utf8 (or not): given and text follow.
  void Parsed(bool was_given);
  // What the module is given: null when absent.
  const char16_t* get() const { return given ? text.c_str() : nullptr; }
};

// True for an absent name and for one the module can record; otherwise
// says "invalid pop name" and why on stderr, and the caller exits 2. The
// module's own storable-name rule decides; the why only describes it.
bool CheckPopName(const PopName& name);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_POP_NAME_H_
