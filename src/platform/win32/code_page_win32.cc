// The ANSI code page of the system locale (GetACP), converted with the
// system's tables.
#include <climits>
#include <cstring>
#include <string>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/win32/win32_io.h"

namespace popCtrl::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Appends the conversion of bytes[0, n) when every byte of it is defined in
// the code page; false (nothing appended) otherwise.
bool AppendWhole(const char* bytes, size_t n, std::u16string* out) {
  if (n > INT_MAX / 2) return false;
  const int len = static_cast<int>(n);
  const int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, len, nullptr, 0);
  if (units <= 0) return false;
  const size_t base = out->size();
  out->resize(base + static_cast<size_t>(units));
  const int got = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, len,
                                        reinterpret_cast<wchar_t*>(&(*out)[base]), units);
  if (got != units) {
    out->resize(base);
    return false;
  }
  return true;
}

// Character by character: a byte the code page does not define (or a lead
// byte whose trail is not defined with it) becomes U+FFFD and the next byte
// starts a new character; a lead byte cut off at the end becomes one U+FFFD.
void AppendByCharacter(const char* bytes, size_t n, bool double_byte, std::u16string* out) {
  size_t i = 0;
  while (i < n) {
    const size_t len =
        double_byte && ::IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(bytes[i])) ? 2 : 1;
    if (i + len > n) {
      out->push_back(kReplacement);
      return;
    }
    wchar_t units[2];
    const int got = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes + i,
                                          static_cast<int>(len), units, 2);
    if (got <= 0) {
      out->push_back(kReplacement);
      ++i;
      continue;
    }
    out->append(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(got));
    i += len;
  }
}

}  // namespace

std::string PlatformEnv::AnsiCodePageName() {
  const UINT code_page = ::GetACP();
  if (code_page == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(code_page);
}

void PlatformEnv::AppendAnsiAsUtf16(const char* bytes, size_t n, std::u16string* out,
                                    bool cr_to_lf) {
  if (n == 0) return;
  if (const void* zero = std::memchr(bytes, 0, n))
    n = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  if (n == 0) return;
  // Our own decoder for UTF-8, whose rules for ill-formed input are exact.
  if (::GetACP() == CP_UTF8) {
    AppendUtf8AsUtf16(bytes, n, out, cr_to_lf);
    return;
  }
  const size_t base = out->size();
  if (!AppendWhole(bytes, n, out)) {
    CPINFO info;
    const bool double_byte = ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
    AppendByCharacter(bytes, n, double_byte, out);
  }
  if (cr_to_lf) {
    for (size_t i = base; i < out->size(); ++i) {
      if ((*out)[i] == u'\r') (*out)[i] = u'\n';
    }
  }
}

}  // namespace popCtrl::platform
