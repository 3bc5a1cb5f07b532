// Ordinal case folding of UTF-16 names, independent of the locale.
//
// Registry key and value names compare this way (profile names fold only
// ASCII letters, as the system's profile calls do: profile.h). Each code unit
// is upper-cased on its own by a fixed table that covers ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and the full-width Latin letters; every
// other unit (surrogates included) stands for itself. The Windows table
// covers more scripts; names outside these ranges compare exactly.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_CASE_FOLD_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_CASE_FOLD_H_

#include <string>
#include <string_view>

namespace popCtrl::platform {

// The upper-case form of one unit.
char16_t FoldUnit(char16_t c);

// text with every unit folded.
std::u16string FoldName(std::u16string_view text);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_CASE_FOLD_H_
