/*
 * Converts text between UTF-8 and UTF-16 without ever failing: malformed input becomes U+FFFD.
 * Decoding alternates between a fast scan for plain ASCII runs and a step that handles the one
 * byte or sequence that stopped the scan, and it ends at the first zero byte. Encoding has no such
 * stop, so a zero unit is written out as a zero byte. Both append functions grow the string to a
 * worst-case size, write in place and trim it. No state is kept between calls, so a sequence split
 * across two calls is not joined.
 */
#include "platform/utf.h"

#include <cstdint>
#include <cstring>

namespace popCtrl::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the leading run of bytes below 0x80 that holds no zero and no CR.
size_t AsciiRun(const unsigned char* p, size_t n, bool stop_at_cr) {
  size_t i = 0;
  // Eight bytes at a time: no byte with the high bit set, no zero byte.
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t high = w & 0x8080808080808080ull;
    const uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
    uint64_t cr = 0;
    if (stop_at_cr) {
      const uint64_t x = w ^ 0x0D0D0D0D0D0D0D0Dull;
      cr = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
    }
    // The tests only tell that some byte in the word ends the run, not which one; the byte loop
    // below finds the exact place.
    if ((high | zero | cr) != 0) break;
    i += 8;
  }
  while (i < n && p[i] != 0 && p[i] < 0x80 && !(stop_at_cr && p[i] == '\r')) ++i;
  return i;
}

}  // namespace

void AppendUtf8AsUtf16(const char* bytes, size_t n, std::u16string* out, bool cr_to_lf) {
  const size_t base = out->size();
  // UTF-16 never needs more units than UTF-8 has bytes.
  out->resize(base + n);
  out->resize(base + DecodeUtf8(bytes, n, out->data() + base, cr_to_lf));
}

// Returns the units written and adds no terminator. dst needs room for n units, as no byte yields
// more than one.
size_t DecodeUtf8(const char* bytes, size_t n, char16_t* dst, bool cr_to_lf) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t o = 0;
  size_t i = 0;
  while (i < n) {
    const size_t run = AsciiRun(p + i, n - i, cr_to_lf);
    for (size_t k = 0; k < run; ++k) dst[o + k] = p[i + k];
    o += run;
    i += run;
    if (i >= n) break;
    const unsigned char b = p[i];
    if (b == 0) break;
    // Reached only with cr_to_lf, since otherwise the run includes CR. Each CR is replaced on its
    // own, so CR LF gives two line feeds.
    if (b == '\r') {
      dst[o++] = u'\n';
      ++i;
      continue;
    }
    uint32_t cp;
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      len = 3;
      // A smaller second byte would be an overlong form: E0 80 80 would decode to zero.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      dst[o++] = kReplacement;
      ++i;
      continue;
    }
    size_t k = 1;
    bool ok = true;
    for (; k < len; ++k) {
      if (i + k >= n) {
        ok = false;
        break;
      }
      const unsigned char c = p[i + k];
      const uint8_t min = (k == 1) ? lo : 0x80;
      const uint8_t max = (k == 1) ? hi : 0xBF;
      if (c < min || c > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      // The maximal bad subpart is replaced by one U+FFFD; the byte that broke
      // it starts the next sequence.
      dst[o++] = kReplacement;
      // k is at least 1, so the loop always advances. For E2 82 41, k is 2: one U+FFFD, then "A".
      i += k;
      continue;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, giving D83D and DE00.
      cp -= 0x10000;
      dst[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      dst[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      dst[o++] = static_cast<char16_t>(cp);
    }
  }
  return o;
}

void AppendUtf16AsUtf8(std::u16string_view text, std::string* out) {
  const size_t base = out->size();
  // A single unit takes at most three bytes, and a surrogate pair four for its two units.
  out->resize(base + text.size() * 3);
  char* dst = out->data() + base;
  size_t o = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      dst[o++] = static_cast<char>(c);
      continue;
    }
    if (c < 0x800) {
      dst[o++] = static_cast<char>(0xC0 | (c >> 6));
      dst[o++] = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      dst[o++] = static_cast<char>(0xF0 | (cp >> 18));
      dst[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      dst[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      dst[o++] = static_cast<char>(0x80 | (cp & 0x3F));
      continue;
    }
    // Only surrogates without a partner get here.
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    dst[o++] = static_cast<char>(0xE0 | (c >> 12));
    dst[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    dst[o++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out->resize(base + o);
}

}  // namespace popCtrl::platform
