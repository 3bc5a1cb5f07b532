// The scrambling of the day record files: a fixed substitution of single
// UTF-16 units over the whole INI text, applied after it is rendered and
// before it is parsed. It keeps the files from being read or edited as plain
// text and needs no key; it protects nothing. Files written with it are read
// with the same table for as long as they exist, so the table never changes
// (tests/golden holds a day file that says so).
#ifndef ZPOPCTRL_STORE_SCRAMBLE_H_
#define ZPOPCTRL_STORE_SCRAMBLE_H_

#include <string>
#include <string_view>

namespace popCtrl {

// Save direction: each unit found in the table's first column becomes its
// partner in the second; others pass unchanged. Same length out as in.
std::u16string ScrambleText(std::u16string_view text);
void ScrambleInPlace(std::u16string* text);
// Load direction: the inverse of ScrambleText.
std::u16string UnscrambleText(std::u16string_view text);
void UnscrambleInPlace(std::u16string* text);
// The two without the block form that maps 16 units a step: the same result,
// slower. The reference the block form is tested against.
std::u16string ScrambleTextUnitByUnit(std::u16string_view text);
std::u16string UnscrambleTextUnitByUnit(std::u16string_view text);

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_SCRAMBLE_H_
