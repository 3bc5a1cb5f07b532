// UTF-8 and UTF-16 conversion.
//
// Decoding never fails: every ill-formed UTF-8 sequence (overlong forms,
// surrogates, values above U+10FFFF, truncated sequences) becomes one U+FFFD
// per maximal bad subpart. Encoding writes a lone surrogate as U+FFFD.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_UTF_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_UTF_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace popCtrl::platform {

// Appends the UTF-16 form of bytes[0, n) to *out, stopping at the first zero
// byte. When cr_to_lf is set, every CR is appended as LF (the INI loaders want
// that and it saves them a second pass).
void AppendUtf8AsUtf16(const char* bytes, size_t n, std::u16string* out, bool cr_to_lf = false);

// Writes the UTF-16 form of bytes[0, n) to dst, which must hold n units
// (UTF-16 never needs more), with the rules of AppendUtf8AsUtf16; returns the
// units written. No terminator is written.
size_t DecodeUtf8(const char* bytes, size_t n, char16_t* dst, bool cr_to_lf = false);

// DecodeUtf8 one byte or sequence at a time, without its fast path for runs
// of ASCII: the same result, slower. The reference the fast path is tested
// against.
size_t DecodeUtf8ItemByItem(const char* bytes, size_t n, char16_t* dst, bool cr_to_lf = false);

// Appends the UTF-8 form of text to *out.
void AppendUtf16AsUtf8(std::u16string_view text, std::string* out);

// Writes the UTF-8 form of text to dst, which must hold 3 bytes a unit;
// returns the bytes written. No terminator is written.
size_t EncodeUtf8(std::u16string_view text, char* dst);

// AppendUtf16AsUtf8 one unit or pair at a time, without its fast path for
// runs of ASCII: the reference the fast path is tested against.
void AppendUtf16AsUtf8ItemByItem(std::u16string_view text, std::string* out);

inline std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  AppendUtf8AsUtf16(bytes.data(), bytes.size(), &out);
  return out;
}

inline std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16AsUtf8(text, &out);
  return out;
}

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_UTF_H_
