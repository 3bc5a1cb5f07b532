// The ANSI code page through the C library's locale and iconv.
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>

#include <cstring>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"

namespace popCtrl::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return *a == *b;
}

bool ReadsAsUtf8(const char* charset) {
  // The C and POSIX locales name ASCII; UTF-8 is the reading Linux tools give them.
  static const char* const kNames[] = {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII"};
  if (charset == nullptr || charset[0] == '\0') return true;
  for (const char* name : kNames) {
    if (EqualsNoCase(charset, name)) return true;
  }
  return false;
}

void AppendUnits(const char* bytes, size_t n, std::u16string* out) {
  for (size_t i = 0; i + 1 < n; i += 2) {
    out->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
}

// Converts with iconv; false when the charset is unknown to it.
bool AppendConverted(const char* charset, const char* bytes, size_t n, std::u16string* out) {
  iconv_t cd = ::iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = const_cast<char*>(bytes);  // iconv does not write through it
  size_t in_left = n;
  char chunk[4096];
  bool flushing = false;  // input done; emitting the end of a shift state
  for (;;) {
    char* o = chunk;
    size_t o_left = sizeof chunk;
    const size_t r = flushing ? ::iconv(cd, nullptr, nullptr, &o, &o_left)
                              : ::iconv(cd, &in, &in_left, &o, &o_left);
    const int e = errno;
    AppendUnits(chunk, sizeof chunk - o_left, out);
    if (r != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (e == E2BIG) continue;
    if (flushing) break;
    if (e == EILSEQ && in_left > 0) {
      out->push_back(kReplacement);
      ++in;
      --in_left;
      continue;
    }
    // EINVAL: a sequence cut off at the end of the input.
    out->push_back(kReplacement);
    break;
  }
  ::iconv_close(cd);
  return true;
}

}  // namespace

std::string PlatformEnv::AnsiCodePageName() {
  const char* charset = ::nl_langinfo(CODESET);
  return ReadsAsUtf8(charset) ? std::string("UTF-8") : std::string(charset);
}

void PlatformEnv::AppendAnsiAsUtf16(const char* bytes, size_t n, std::u16string* out,
                                    bool cr_to_lf) {
  if (n == 0) return;
  if (const void* zero = std::memchr(bytes, 0, n))
    n = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  const std::string charset = AnsiCodePageName();
  const size_t base = out->size();
  if (charset == "UTF-8" || !AppendConverted(charset.c_str(), bytes, n, out)) {
    AppendUtf8AsUtf16(bytes, n, out, cr_to_lf);
    return;
  }
  if (cr_to_lf) {
    for (size_t i = base; i < out->size(); ++i) {
      if ((*out)[i] == u'\r') (*out)[i] = u'\n';
    }
  }
}

}  // namespace popCtrl::platform
