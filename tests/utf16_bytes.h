// UTF-16 text as the bytes of a file, for the tests and the fuzz targets.
#ifndef ZPOPCTRL_TESTS_UTF16_BYTES_H_
#define ZPOPCTRL_TESTS_UTF16_BYTES_H_

#include <string>
#include <string_view>

namespace zpc_test {

namespace utf16_bytes {
inline std::string Encode(std::u16string_view text, bool high_first) {
  std::string out;
  out.reserve(2 * text.size());
  for (const char16_t c : text) {
    const char high = static_cast<char>(c >> 8);
    const char low = static_cast<char>(c & 0xFF);
    out.push_back(high_first ? high : low);
    out.push_back(high_first ? low : high);
  }
  return out;
}
}  // namespace utf16_bytes

// text as UTF-16 bytes, low byte first (Le) or high byte first (Be), without
// a byte-order mark or a terminator.
inline std::string Utf16LeBytes(std::u16string_view text) {
  return utf16_bytes::Encode(text, false);
}
inline std::string Utf16BeBytes(std::u16string_view text) {
  return utf16_bytes::Encode(text, true);
}

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_UTF16_BYTES_H_
