#include "store/scramble.h"

#include <array>
#include <cstddef>

// The block form needs SSSE3's byte shuffle, which x86 builds here do not
// assume: it is compiled for that one function and chosen at run time. Other
// targets (the 32-bit Windows build among them) take the unit-at-a-time loop.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define ZPC_SUBSTITUTION_BLOCKS 1
#endif

namespace popCtrl {

namespace {

// The 37 pairs. The second column is the first in another order, so the
// substitution permutes one fixed set of units; no unit appears twice in a
// column, and neither CR, LF nor zero appears at all, since the loader turns
// CR into LF and stops at a zero before anything is unscrambled.
struct SubstitutionPair {
  char16_t plain;      // as the INI text has it
  char16_t scrambled;  // as the file has it
};
constexpr SubstitutionPair kSubstitutionTable[37] = {
    {u'0', u'q'}, {u'1', u'7'}, {u'2', u'm'}, {u'3', u'x'}, {u'4', u'c'}, {u'5', u'='},
    {u'6', u'k'}, {u'7', u'3'}, {u'8', u'u'}, {u'9', u'f'}, {u'a', u'0'}, {u'b', u'y'},
    {u'c', u'h'}, {u'd', u'5'}, {u'e', u'r'}, {u'f', u'a'}, {u'g', u'9'}, {u'h', u'w'},
    {u'i', u'd'}, {u'j', u'2'}, {u'k', u'o'}, {u'l', u'j'}, {u'm', u'e'}, {u'n', u'8'},
    {u'o', u'b'}, {u'p', u'z'}, {u'q', u'4'}, {u'r', u'l'}, {u's', u'g'}, {u't', u'1'},
    {u'u', u'v'}, {u'v', u'n'}, {u'w', u's'}, {u'x', u'6'}, {u'y', u'i'}, {u'z', u'p'},
    {u'=', u't'},
};

// Every unit of the table is below 0x80, so a 128-entry map per direction
// gives what the scan in table order gives.
using UnitMap = std::array<char16_t, 128>;

// One direction's map as the block form reads it: the units of each row of
// 16 (same high nibble) that the map moves, as a shuffle table, and which
// rows have any.
struct BlockMap {
  alignas(16) unsigned char rows[8][16];  // rows[h][l]: the unit 16 * h + l maps to
  int moved[8];                           // the rows with a unit that moves, in order
  int moved_count;
};

struct Maps {
  UnitMap scramble;
  UnitMap unscramble;
  BlockMap scramble_blocks;
  BlockMap unscramble_blocks;
};

BlockMap MakeBlockMap(const UnitMap& map) {
  BlockMap b{};
  for (int h = 0; h < 8; ++h) {
    bool moves = false;
    for (int l = 0; l < 16; ++l) {
      b.rows[h][l] = static_cast<unsigned char>(map[16 * h + l]);
      moves |= map[16 * h + l] != 16 * h + l;
    }
    if (moves) b.moved[b.moved_count++] = h;
  }
  return b;
}

const Maps& SubstitutionMaps() {
  static const Maps maps = [] {
    Maps m;
    for (char16_t c = 0; c < 128; ++c) m.scramble[c] = m.unscramble[c] = c;
    // Table order: the first pair that matches wins.
    for (int i = 36; i >= 0; --i) {
      m.scramble[kSubstitutionTable[i].plain] = kSubstitutionTable[i].scrambled;
      m.unscramble[kSubstitutionTable[i].scrambled] = kSubstitutionTable[i].plain;
    }
    m.scramble_blocks = MakeBlockMap(m.scramble);
    m.unscramble_blocks = MakeBlockMap(m.unscramble);
    return m;
  }();
  return maps;
}

void MapUnits(char16_t* p, size_t n, const UnitMap& map) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] < 128) p[i] = map[p[i]];
}

#if defined(ZPC_SUBSTITUTION_BLOCKS)
// Maps 16 units a step: their low bytes (saturated, so that no unit of 0x80
// or more reads as one below) are looked up a row at a time with a byte
// shuffle, and only units below 0x80 take the result. The day file is
// rewritten at every show and read at every decision, and the loop that
// looks up one unit at a time cost as much as parsing it.
__attribute__((target("ssse3"))) size_t MapBlocks(char16_t* p, size_t n, const BlockMap& map) {
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i nibble = _mm_set1_epi8(0x0F);
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    __m128i* at = reinterpret_cast<__m128i*>(p + i);
    const __m128i a = _mm_loadu_si128(at);
    const __m128i b = _mm_loadu_si128(at + 1);
    const __m128i ascii_a = _mm_cmpeq_epi16(_mm_and_si128(a, high_bits), zero);
    const __m128i ascii_b = _mm_cmpeq_epi16(_mm_and_si128(b, high_bits), zero);
    if (_mm_movemask_epi8(_mm_or_si128(ascii_a, ascii_b)) == 0) continue;  // none below 0x80
    const __m128i bytes = _mm_packus_epi16(a, b);
    const __m128i row = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    __m128i mapped = bytes;
    for (int k = 0; k < map.moved_count; ++k) {
      const int h = map.moved[k];
      const __m128i in_row = _mm_cmpeq_epi8(row, _mm_set1_epi8(static_cast<char>(h)));
      const __m128i looked_up =
          _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(map.rows[h])), bytes);
      mapped = _mm_or_si128(_mm_andnot_si128(in_row, mapped), _mm_and_si128(in_row, looked_up));
    }
    const __m128i wide_a = _mm_unpacklo_epi8(mapped, zero);
    const __m128i wide_b = _mm_unpackhi_epi8(mapped, zero);
    _mm_storeu_si128(at,
                     _mm_or_si128(_mm_and_si128(ascii_a, wide_a), _mm_andnot_si128(ascii_a, a)));
    _mm_storeu_si128(at + 1,
                     _mm_or_si128(_mm_and_si128(ascii_b, wide_b), _mm_andnot_si128(ascii_b, b)));
  }
  return i;
}

bool HaveBlocks() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

void MapInPlace(char16_t* p, size_t n, const UnitMap& map, const BlockMap& blocks) {
  size_t done = 0;
#if defined(ZPC_SUBSTITUTION_BLOCKS)
  if (HaveBlocks()) done = MapBlocks(p, n, blocks);
#else
  (void)blocks;
#endif
  MapUnits(p + done, n - done, map);
}

}  // namespace

void ScrambleInPlace(std::u16string* text) {
  const Maps& maps = SubstitutionMaps();
  MapInPlace(text->data(), text->size(), maps.scramble, maps.scramble_blocks);
}

void UnscrambleInPlace(std::u16string* text) {
  const Maps& maps = SubstitutionMaps();
  MapInPlace(text->data(), text->size(), maps.unscramble, maps.unscramble_blocks);
}

std::u16string ScrambleText(std::u16string_view text) {
  std::u16string out(text);
  ScrambleInPlace(&out);
  return out;
}

std::u16string UnscrambleText(std::u16string_view text) {
  std::u16string out(text);
  UnscrambleInPlace(&out);
  return out;
}

std::u16string ScrambleTextUnitByUnit(std::u16string_view text) {
  std::u16string out(text);
  MapUnits(out.data(), out.size(), SubstitutionMaps().scramble);
  return out;
}

std::u16string UnscrambleTextUnitByUnit(std::u16string_view text) {
  std::u16string out(text);
  MapUnits(out.data(), out.size(), SubstitutionMaps().unscramble);
  return out;
}

}  // namespace popCtrl
