// The C library's wide white-space test (iswspace), under the calling
// thread's current LC_CTYPE locale, for one UTF-16 unit.
//
// What counts differs by library and locale. glibc: in the C and POSIX
// locales (those of a process that never calls setlocale) only TAB to CR and
// SPACE; its UTF-8 locales add the Unicode space separators but for the
// no-break ones (U+00A0, U+2007, U+202F), and never U+0085. msvcrt: TAB to
// CR, SPACE and every Unicode space separator, in every locale, and not
// U+0085. ASCII is alike everywhere; no surrogate unit is white space.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_WIDE_SPACE_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_WIDE_SPACE_H_

namespace popCtrl::platform {

// The library's answer for a unit from U+0080 on.
bool IsWideSpaceBeyondAscii(char16_t c);

inline bool IsWideSpace(char16_t c) {
  // No call for ASCII, which every line of the module's files mostly is.
  if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
  return IsWideSpaceBeyondAscii(c);
}

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_WIDE_SPACE_H_
