#include "store/ini_encrypt.h"

#include <array>

namespace popCtrl {

namespace {

// The 37 pairs. The second column is the first in another order, so the
// substitution permutes one fixed set of units; no unit appears twice in a
// column, and neither CR, LF nor zero appears at all, since the loader turns
// CR into LF and stops at a zero before anything is unscrambled.
struct SubstitutionPair {
  char16_t plain;      // as the INI text has it
  char16_t scrambled;  // as the file has it
};
constexpr SubstitutionPair kSubstitutionTable[37] = {
    {u'0', u'q'}, {u'1', u'7'}, {u'2', u'm'}, {u'3', u'x'}, {u'4', u'c'}, {u'5', u'='},
    {u'6', u'k'}, {u'7', u'3'}, {u'8', u'u'}, {u'9', u'f'}, {u'a', u'0'}, {u'b', u'y'},
    {u'c', u'h'}, {u'd', u'5'}, {u'e', u'r'}, {u'f', u'a'}, {u'g', u'9'}, {u'h', u'w'},
    {u'i', u'd'}, {u'j', u'2'}, {u'k', u'o'}, {u'l', u'j'}, {u'm', u'e'}, {u'n', u'8'},
    {u'o', u'b'}, {u'p', u'z'}, {u'q', u'4'}, {u'r', u'l'}, {u's', u'g'}, {u't', u'1'},
    {u'u', u'v'}, {u'v', u'n'}, {u'w', u's'}, {u'x', u'6'}, {u'y', u'i'}, {u'z', u'p'},
    {u'=', u't'},
};

// Every unit of the table is below 0x80, so a 128-entry map per direction
// gives what the scan in table order gives.
struct Maps {
  std::array<char16_t, 128> scramble;
  std::array<char16_t, 128> unscramble;
};

const Maps& SubstitutionMaps() {
  static const Maps maps = [] {
    Maps m;
    for (char16_t c = 0; c < 128; ++c) m.scramble[c] = m.unscramble[c] = c;
    // Table order: the first pair that matches wins.
    for (int i = 36; i >= 0; --i) {
      m.scramble[kSubstitutionTable[i].plain] = kSubstitutionTable[i].scrambled;
      m.unscramble[kSubstitutionTable[i].scrambled] = kSubstitutionTable[i].plain;
    }
    return m;
  }();
  return maps;
}

void MapInPlace(std::u16string* text, const std::array<char16_t, 128>& map) {
  for (char16_t& c : *text)
    if (c < 128) c = map[c];
}

}  // namespace

std::u16string ScrambleText(std::u16string_view text) {
  std::u16string out(text);
  MapInPlace(&out, SubstitutionMaps().scramble);
  return out;
}

std::u16string UnscrambleText(std::u16string_view text) {
  std::u16string out(text);
  MapInPlace(&out, SubstitutionMaps().unscramble);
  return out;
}

BOOL ZIniEncrypt::ParseText(std::u16string text) {
  MapInPlace(&text, SubstitutionMaps().unscramble);
  ZIniWrapEx::ParseText(std::move(text));
  return 1;
}

BOOL ZIniEncrypt::Serialize(std::u16string* out) {
  if (!ZIniWrapEx::Serialize(out)) return 0;
  MapInPlace(out, SubstitutionMaps().scramble);
  return 1;
}

}  // namespace popCtrl
