// The block scans of the INI parser (ini_text.cc): where the lines of a text
// start and end, and where a line's '=' is, found 64 units at a time.
//
// Lines of the module's files are a few units to a few dozen long; a loop
// that looks for each line's end from its start is one long chain of
// dependent loads and mispredicts its exit once a line, which costs more than
// all the rest of parsing. So the line breaks come from masks of 64 units
// made ahead, independent of where lines are, and the '=' of a line is looked
// for from its start, off that chain.
//
// Only the parser includes this; everything is inline so that it stays in
// the parser's loop. Every scan may read past the end of the text it is
// given: the text must be followed by kScanPadding readable units.
#ifndef ZPOPCTRL_STORE_INI_LINE_SCANNER_H_
#define ZPOPCTRL_STORE_INI_LINE_SCANNER_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

namespace popCtrl::ini_scan {

// Units readable past the end of a text being parsed, for the block scans.
constexpr size_t kScanPadding = 192;

// What the parser needs to know of 64 units: bit i of each mask for unit i.
struct BlockMarks {
  uint64_t lf;     // LF
  uint64_t eq;     // '='
  uint64_t plain;  // printable ASCII other than A-Z, '[', '\\' and ']': no
                   // blank to trim, no name to fold, no section bracket
};

#if defined(__SSE2__) && defined(__GNUC__)
inline BlockMarks MarkBlock(const char16_t* t) {
  const __m128i lf = _mm_set1_epi16(u'\n');
  const __m128i eq = _mm_set1_epi16(u'=');
  const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  // x - low below n as unsigned numbers, with signed compares.
  auto in_range = [&](__m128i x, int low, int n) {
    return _mm_cmplt_epi16(
        _mm_xor_si128(_mm_sub_epi16(x, _mm_set1_epi16(static_cast<int16_t>(low))), sign),
        _mm_set1_epi16(static_cast<int16_t>(0x8000 + n)));
  };
  auto plain = [&](__m128i x) {
    return _mm_andnot_si128(in_range(x, u'A', u']' - u'A' + 1), in_range(x, 0x21, 0x7F - 0x21));
  };
  BlockMarks m{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * k + 8));
    auto bits = [&](__m128i x, __m128i y) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(x, y))))
             << (16 * k);
    };
    m.lf |= bits(_mm_cmpeq_epi16(a, lf), _mm_cmpeq_epi16(b, lf));
    m.eq |= bits(_mm_cmpeq_epi16(a, eq), _mm_cmpeq_epi16(b, eq));
    m.plain |= bits(plain(a), plain(b));
  }
  return m;
}

inline unsigned LowestBit(uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

// The first '=' in t[from, to) (to when none; with or_equals false, always
// to); *upper becomes true when a unit before it is A-Z. Reads up to seven
// units past to.
inline size_t ScanLine(const char16_t* t, size_t from, size_t to, bool or_equals, bool* upper) {
  const __m128i eq = _mm_set1_epi16(u'=');
  const __m128i a = _mm_set1_epi16(u'A');
  const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  // (unit - 'A') below 26 as an unsigned number, with signed compares.
  const __m128i below = _mm_set1_epi16(static_cast<int16_t>(0x8000 + 26));
  for (size_t i = from; i < to; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    unsigned hit = or_equals ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, eq))) : 0;
    unsigned caps = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, a), sign), below)));
    if (to - i < 8) {  // two mask bits a unit
      const unsigned inside = (1u << (2 * (to - i))) - 1;
      hit &= inside;
      caps &= inside;
    }
    if (hit != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(hit));
      if ((caps & ((1u << bit) - 1)) != 0) *upper = true;
      return i + bit / 2;
    }
    if (caps != 0) *upper = true;
  }
  return to;
}
#else
inline BlockMarks MarkBlock(const char16_t* t) {
  BlockMarks m{0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const char16_t c = t[i];
    m.lf |= static_cast<uint64_t>(c == u'\n') << i;
    m.eq |= static_cast<uint64_t>(c == u'=') << i;
    m.plain |= static_cast<uint64_t>(c >= 0x21 && c < 0x7F && !(c >= u'A' && c <= u']')) << i;
  }
  return m;
}

inline unsigned LowestBit(uint64_t x) {
  unsigned n = 0;
  while ((x & 1) == 0) {
    x >>= 1;
    ++n;
  }
  return n;
}

inline size_t ScanLine(const char16_t* t, size_t from, size_t to, bool or_equals, bool* upper) {
  for (size_t i = from; i < to; ++i) {
    if (or_equals && t[i] == u'=') return i;
    if (t[i] >= u'A' && t[i] <= u'Z') *upper = true;
  }
  return to;
}
#endif

// The lines of a text that are not empty, in order, from a unit that starts
// one: a start is a unit other than LF after an LF, an end is an LF after
// another unit. The marks are made a block ahead of the lines being parsed,
// while their units are still in the cache that parsing them reads.
class LineScanner {
 public:
  LineScanner(const char16_t* t, size_t first)
      : t_(t), block_(first), current_(MarkBlock(t + first)), next_(MarkBlock(t + first + 64)) {
    Load();
  }
  // The next bound; reads the text up to 191 units past it.
  size_t Next() {
    while (bounds_ == 0) {
      block_ += 64;
      current_ = next_;
      next_ = MarkBlock(t_ + block_ + 64);
      Load();
    }
    const size_t at = block_ + LowestBit(bounds_);
    bounds_ &= bounds_ - 1;
    return at;
  }
  // The 64 marks of each kind from at on, for at in the block of the last
  // bound handed out.
  BlockMarks Window(size_t at) const {
    const unsigned shift = static_cast<unsigned>(at - block_);
    if (shift == 0) return current_;
    return {(current_.lf >> shift) | (next_.lf << (64 - shift)),
            (current_.eq >> shift) | (next_.eq << (64 - shift)),
            (current_.plain >> shift) | (next_.plain << (64 - shift))};
  }

 private:
  void Load() {
    const uint64_t lf = current_.lf;
    // A bound is a unit whose LF-ness differs from its predecessor's; the
    // first unit counts as following an LF.
    bounds_ = lf ^ ((lf << 1) | after_lf_);
    after_lf_ = lf >> 63;
  }

  const char16_t* t_;
  size_t block_;           // the unit of bit 0 of current_
  BlockMarks current_;     // the block of the bounds being handed out
  BlockMarks next_;        // the block after it
  uint64_t bounds_ = 0;    // bounds in current_ not handed out yet
  uint64_t after_lf_ = 1;  // the unit before current_ is (or counts as) an LF
};

}  // namespace popCtrl::ini_scan

#endif  // ZPOPCTRL_STORE_INI_LINE_SCANNER_H_
