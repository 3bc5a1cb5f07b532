/*
 * Folds names one unit at a time, by a fixed shift or by the parity of the unit, so a folded name
 * keeps its length.
 */
#include "platform/portable/case_fold.h"

namespace popCtrl::platform {

char16_t FoldUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c < 0x100) {
    // 0xF7 is the division sign, which has no upper case.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    // The capital lies outside Latin-1, so no shift reaches it.
    if (c == 0xFF) return 0x178;
    return c;
  }
  if (c < 0x180) {
    // Latin Extended-A pairs upper/lower; the runs differ in which of the two
    // sits on the even unit.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return static_cast<char16_t>(c & ~1u);
    // Capitals are odd in these runs: 0x13A folds to 0x139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c & 1u) ? c : static_cast<char16_t>(c - 1);
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3CB) {
    // The shift would give 0x3A2, which is no letter; both small sigmas must fold alike.
    if (c == 0x3C2) return 0x3A3;  // final sigma
    return static_cast<char16_t>(c - 0x20);
  }
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

std::u16string FoldName(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = FoldUnit(c);
  return out;
}

}  // namespace popCtrl::platform
