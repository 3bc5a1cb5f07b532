// The system ANSI code page.
//
// On Windows it is the code page of the system locale; here it is the
// charset of the calling thread's LC_CTYPE locale (the process's, unless the
// thread chose its own with uselocale), as nl_langinfo(CODESET) names it, and
// UTF-8 in the C and POSIX locales. A process that never calls setlocale is
// in the C locale, so it reads UTF-8. Conversions never fail (see below) and
// may be made from any thread.
#ifndef ZPOPCTRL_PLATFORM_CODE_PAGE_H_
#define ZPOPCTRL_PLATFORM_CODE_PAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace popCtrl::platform {

// The charset name of the ANSI code page, "UTF-8" for the C and POSIX
// locales (and for the ASCII charset they name).
std::string AnsiCodePageName();

// Appends the UTF-16 form of bytes[0, n), read in the ANSI code page, to
// *out, stopping at the first zero byte. Bytes the code page does not define
// become U+FFFD, one per byte (a sequence cut off at the end, one in all);
// a charset that cannot be converted from is read as UTF-8. When cr_to_lf is
// set, every CR is appended as LF. Never fails.
void AppendAnsiAsUtf16(const char* bytes, size_t n, std::u16string* out, bool cr_to_lf = false);

inline std::u16string AnsiToUtf16(std::string_view bytes) {
  std::u16string out;
  AppendAnsiAsUtf16(bytes.data(), bytes.size(), &out);
  return out;
}

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_CODE_PAGE_H_
