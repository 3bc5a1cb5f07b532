// Small helpers over UTF-16 text: white space, case folding, decimal numbers.
#ifndef ZPOPCTRL_SUPPORT_WIDE_TEXT_H_
#define ZPOPCTRL_SUPPORT_WIDE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/portable/wide_space.h"

namespace popCtrl {

// White space as the C library's wide-character test has it in the current
// locale (platform/wide_space.h).
using platform::IsWideSpace;

// A-Z to a-z; every other unit unchanged. Names of sections, keys and registry
// entries fold this way, whatever the host's locale.
inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }
std::u16string FoldedAscii(std::u16string_view text);
bool EqualsFoldedAscii(std::u16string_view a, std::u16string_view b);

// The C library's text-to-int conversion: leading white space, an optional
// sign, decimal digits up to the first other unit; 0 without digits. Values
// beyond the 32-bit range saturate at INT32_MIN / INT32_MAX.
int32_t ParseDecimalInt(std::u16string_view text);

// "%d"
std::u16string FormatInt(int32_t value);
void AppendInt(int32_t value, std::u16string* out);
// "%lu" of a 32-bit value
void AppendUInt(uint32_t value, std::u16string* out);

// Text without white space at either end.
std::u16string_view TrimWideSpace(std::u16string_view text);

}  // namespace popCtrl

#endif  // ZPOPCTRL_SUPPORT_WIDE_TEXT_H_
