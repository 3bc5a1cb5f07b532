#include "platform/portable/utf.h"

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#endif

namespace popCtrl::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes what starts at p[*i]: an ASCII byte, or a sequence, a bad one as
// one U+FFFD per maximal bad subpart (the byte that broke it starts the next
// item). False at a zero byte, where decoding ends.
inline bool DecodeItem(const unsigned char* p, size_t n, size_t* i, char16_t* dst, size_t* o,
                       bool cr_to_lf) {
  const unsigned char b = p[*i];
  if (b < 0x80) {
    if (b == 0) return false;
    dst[(*o)++] = (cr_to_lf && b == '\r') ? u'\n' : b;
    ++*i;
    return true;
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
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    cp = b & 0x07;
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    dst[(*o)++] = kReplacement;
    ++*i;
    return true;
  }
  for (size_t k = 1; k < len; ++k) {
    const unsigned char c = *i + k < n ? p[*i + k] : 0;
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) {
      dst[(*o)++] = kReplacement;
      *i += k;
      return true;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  *i += len;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    dst[(*o)++] = static_cast<char16_t>(0xD800 + (cp >> 10));
    dst[(*o)++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    dst[(*o)++] = static_cast<char16_t>(cp);
  }
  return true;
}

// Widens the 16 bytes at p to dst, CR as LF when asked, and returns how many
// of them lead as plain ASCII (no zero, no high bit): the units past those
// are to be written again. Most of what the module reads is ASCII with a CR
// LF every few bytes; taking it 16 at a time, CR included, is what keeps a
// load near the cost of reading the file.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
size_t WidenAsciiBlock(const unsigned char* p, char16_t* dst, bool cr_to_lf) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  const unsigned stop =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))));
  __m128i w = v;
  if (cr_to_lf) {
    const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    w = _mm_xor_si128(w, _mm_and_si128(cr, _mm_set1_epi8('\r' ^ '\n')));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(w, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(w, zero));
  if (stop == 0) return 16;
#if defined(__GNUC__)
  return static_cast<size_t>(__builtin_ctz(stop));
#else
  size_t k = 0;
  while ((stop >> k & 1u) == 0) ++k;
  return k;
#endif
}
#else
size_t WidenAsciiBlock(const unsigned char* p, char16_t* dst, bool cr_to_lf) {
  size_t k = 0;
  for (; k < 16 && p[k] != 0 && p[k] < 0x80; ++k)
    dst[k] = (cr_to_lf && p[k] == '\r') ? u'\n' : p[k];
  return k;
}
#endif

}  // namespace

void AppendUtf8AsUtf16(const char* bytes, size_t n, std::u16string* out, bool cr_to_lf) {
  const size_t base = out->size();
  // UTF-16 never needs more units than UTF-8 has bytes.
  out->resize(base + n);
  out->resize(base + DecodeUtf8(bytes, n, out->data() + base, cr_to_lf));
}

size_t DecodeUtf8(const char* bytes, size_t n, char16_t* dst, bool cr_to_lf) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0, o = 0;
  while (i < n) {
    // A block is written whole: o <= i, so dst has room for it.
    if (n - i >= 16) {
      const size_t run = WidenAsciiBlock(p + i, dst + o, cr_to_lf);
      i += run;
      o += run;
      if (run == 16) continue;
    }
    if (!DecodeItem(p, n, &i, dst, &o, cr_to_lf)) break;
  }
  return o;
}

size_t DecodeUtf8ItemByItem(const char* bytes, size_t n, char16_t* dst, bool cr_to_lf) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0, o = 0;
  while (i < n && DecodeItem(p, n, &i, dst, &o, cr_to_lf)) {
  }
  return o;
}

namespace {

// Encodes text[*i] (with the next unit, for a surrogate pair) at dst + *o.
inline void EncodeItem(std::u16string_view text, size_t* i, char* dst, size_t* o) {
  uint32_t c = text[*i];
  const size_t n = text.size();
  if (c < 0x80) {
    dst[(*o)++] = static_cast<char>(c);
  } else if (c < 0x800) {
    dst[(*o)++] = static_cast<char>(0xC0 | (c >> 6));
    dst[(*o)++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c >= 0xD800 && c <= 0xDBFF && *i + 1 < n && text[*i + 1] >= 0xDC00 &&
             text[*i + 1] <= 0xDFFF) {
    const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (text[*i + 1] - 0xDC00);
    ++*i;
    dst[(*o)++] = static_cast<char>(0xF0 | (cp >> 18));
    dst[(*o)++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    dst[(*o)++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    dst[(*o)++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    dst[(*o)++] = static_cast<char>(0xE0 | (c >> 12));
    dst[(*o)++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    dst[(*o)++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  ++*i;
}

// Narrows the 16 units at p to dst when all are ASCII; false (nothing
// written) otherwise. Saves write mostly ASCII, as loads read it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
bool NarrowAsciiBlock(const char16_t* p, char* dst) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m128i high =
      _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
  return true;
}
#else
bool NarrowAsciiBlock(const char16_t* p, char* dst) {
  char16_t any = 0;
  for (int k = 0; k < 16; ++k) any |= p[k];
  if (any >= 0x80) return false;
  for (int k = 0; k < 16; ++k) dst[k] = static_cast<char>(p[k]);
  return true;
}
#endif

}  // namespace

size_t EncodeUtf8(std::u16string_view text, char* dst) {
  size_t i = 0, o = 0;
  const size_t n = text.size();
  while (i < n) {
    if (n - i >= 16 && NarrowAsciiBlock(text.data() + i, dst + o)) {
      i += 16;
      o += 16;
      continue;
    }
    EncodeItem(text, &i, dst, &o);
  }
  return o;
}

void AppendUtf16AsUtf8(std::u16string_view text, std::string* out) {
  const size_t base = out->size();
  out->resize(base + text.size() * 3);
  out->resize(base + EncodeUtf8(text, out->data() + base));
}

void AppendUtf16AsUtf8ItemByItem(std::u16string_view text, std::string* out) {
  const size_t base = out->size();
  out->resize(base + text.size() * 3);
  size_t i = 0, o = 0;
  while (i < text.size()) EncodeItem(text, &i, out->data() + base, &o);
  out->resize(base + o);
}

}  // namespace popCtrl::platform
