#include "platform/portable/wide_space.h"

#include <cwctype>

namespace popCtrl::platform {

// wint_t holds every UTF-16 unit on both platforms (32 bits on Linux, 16 on
// Windows, where wchar_t is UTF-16 itself).
bool IsWideSpaceBeyondAscii(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

}  // namespace popCtrl::platform
