#include "store/ini_wrap.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <typeindex>
#include <typeinfo>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

#include "platform/env.h"
#include "platform/lock.h"
#include "platform/module_state.h"
#include "platform/portable/utf.h"
#include "store/ini_wrap_testing.h"
#include "support/wide_text.h"

namespace popCtrl {

namespace pf = platform;

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool IsSpace(char16_t c) { return c == u' '; }

// One line's kind and parts, as offsets into the text it was cut from.
struct IniLineParts {
  IniLineKind kind;
  size_t name_begin, name_end;    // kSection: the name; kKey: the key (neither folded)
  size_t value_begin, value_end;  // kKey: the value
};

// Classifies t[begin, end), one line without its line end (see IniLineKind).
// Kept inline in ParseText's loop, where a call per line would cost the
// loader several per cent.
[[gnu::always_inline]] inline IniLineParts ClassifyLine(const char16_t* t, size_t begin,
                                                        size_t end) {
  size_t b = begin, e = end;
  while (b < e && IsWideSpace(t[b])) ++b;
  while (e > b && IsWideSpace(t[e - 1])) --e;
  if (b == e) return {IniLineKind::kBlank, b, b, b, b};
  const IniLineParts stop{IniLineKind::kStop, b, b, b, b};
  if (t[b] == u'[' && t[e - 1] == u']' && e - b >= 2) {
    size_t nb = b + 1, ne = e - 1;
    while (nb < ne && IsSpace(t[nb])) ++nb;
    while (ne > nb && IsSpace(t[ne - 1])) --ne;
    if (nb == ne) return stop;
    return {IniLineKind::kSection, nb, ne, ne, ne};
  }
  size_t eq = b;
  while (eq < e && t[eq] != u'=') ++eq;
  if (eq == e) return stop;
  size_t ke = eq;
  while (ke > b && IsSpace(t[ke - 1])) --ke;
  if (ke == b) return stop;
  size_t vb = eq + 1;
  while (vb < e && IsSpace(t[vb])) ++vb;
  return {IniLineKind::kKey, b, ke, vb, e};
}

// Whether the lines Serialize writes for the entry, "[section]" and
// "key=value", parse back to the same names and value.
bool ReadsBack(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  // A line end ends the line early, a load stops at a zero unit and a lone
  // surrogate is saved as U+FFFD.
  auto whole = [](std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
      const char16_t c = s[i];
      if (c == u'\n' || c == u'\r' || c == 0) return false;
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (c >= 0xDC00 || i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
          return false;
        ++i;
      }
    }
    return true;
  };
  // Parsing trims names and values as ClassifyLine says; the empty section
  // is left out of a save.
  if (section.empty() || IsSpace(section.front()) || IsSpace(section.back())) return false;
  if (key.empty() || IsWideSpace(key.front()) || IsSpace(key.back()) ||
      key.find(u'=') != std::u16string_view::npos)
    return false;
  if (!value.empty() && (IsSpace(value.front()) || IsWideSpace(value.back()))) return false;
  // "[k=v]" is a section line.
  if (key.front() == u'[' && !value.empty() && value.back() == u']') return false;
  return whole(section) && whole(key) && whole(value);
}

// Copies n units, from sizeof(Word) / 2 up to twice that, as two moves of
// one Word that overlap.
template <class Word>
inline void CopyHeadAndTail(char16_t* to, const char16_t* from, size_t n) {
  constexpr size_t kUnits = sizeof(Word) / sizeof(char16_t);
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - kUnits, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - kUnits, &tail, sizeof tail);
}

// Copies n units. Names and values are mostly a few units long, and a call
// of memcpy for each cost a save more than all the rest of rendering.
inline void CopyUnits(char16_t* to, const char16_t* from, size_t n) {
  if (n > 8)
    std::memcpy(to, from, n * sizeof(char16_t));
  else if (n >= 4)
    CopyHeadAndTail<uint64_t>(to, from, n);
  else if (n >= 2)
    CopyHeadAndTail<uint32_t>(to, from, n);
  else if (n == 1)
    *to = *from;
}

// Room that a copy of a table made for a change gets beyond what it holds.
constexpr size_t kChangeRoomUnits = 256;
constexpr size_t kChangeRoomEntries = 8;
// Dead text below this is left alone: compacting a small table often would
// cost more than the little it gives back.
constexpr size_t kMinDeadUnits = 4096;

// Units readable past the end of a text being parsed, for the block scans.
constexpr size_t kScanPadding = 192;
// What parsing appends to a text besides the current section's name: the
// guard after the text, the NUL after the name and the padding.
constexpr size_t kParseExtraUnits = kScanPadding + 2;

// a[0, na) against b[0, nb) by their units, as std::u16string_view::compare.
// Four units a step: neighbouring section names ("pop000123",
// "pop000124") share most of their units.
inline int CompareUnits(const char16_t* a, size_t na, const char16_t* b, size_t nb) {
  const size_t n = na < nb ? na : nb;
  size_t i = 0;
  for (; n - i >= 4; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) break;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// The block scans of the parser. Lines of the module's files are a few
// units to a few dozen long; a loop that looks for each line's end from its
// start is one long chain of dependent loads and mispredicts its exit once
// a line, which costs more than all the rest of parsing. So the line breaks
// come from masks of 64 units made ahead, independent of where lines are,
// and the '=' of a line is looked for from its start, off that chain.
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

}  // namespace

HRESULT CreateFileWithFolder(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return E_INVALIDARG;
  pf::Env* env = pf::Env::Get();
  if (slash > 0) {
    const pf::Status folder = env->CreateDirectories(path.substr(0, slash));
    if (folder != pf::Status::kOk) return pf::HresultFromStatus(folder);
  }
  return pf::HresultFromStatus(env->CreateNewFile(path));
}

// What one load of a path made of the file's bytes. Never changed once made.
struct ZIniWrapEx::CachedLoad {
  std::u16string path;
  std::type_index kind;           // the model's own type: it decides how text parses
  std::u16string section_before;  // keys before the first section line went here
  bool any_section_before;        // the bytes have no such keys: section_before is not asked
  std::unique_ptr<pf::Buffer> bytes;
  std::shared_ptr<Table> table;  // shared: read only
  std::u16string section_after;
  IniLoadResult result;  // kLoaded or kIncomplete
  uint32_t stop_line;
  size_t footprint = 0;  // bytes of memory it holds, the table's included
};

namespace {

// The last loads, most recently used first: one a path and kind. A host
// loads its two policy files, today's records and the event record; a few
// more leave room for the day that just ended. The budget bounds what they
// hold together: about five times a file each.
constexpr size_t kCachedLoads = 8;

template <class CachedLoad>
struct LoadCache {
  pf::Lock lock;
  std::vector<std::shared_ptr<const CachedLoad>> loads;  // most recently used first
  size_t bytes = 0;                                      // footprints of loads together
  size_t budget = kLoadCacheBudgetBytes;                 // most that bytes may be
  // Drops the least recently used loads until the rest fit; they go into
  // *dropped, to be freed once the lock is let go.
  void Fit(std::vector<std::shared_ptr<const CachedLoad>>* dropped) {
    while (!loads.empty() && (loads.size() > kCachedLoads || bytes > budget)) {
      bytes -= loads.back()->footprint;
      dropped->push_back(std::move(loads.back()));
      loads.pop_back();
    }
  }
  // At unload: every load goes.
  void Release() {
    std::vector<std::shared_ptr<const CachedLoad>> dropped;  // freed after the lock is let go
    std::lock_guard<pf::Lock> hold(lock);
    dropped.swap(loads);
    bytes = 0;
  }
};

template <class CachedLoad>
LoadCache<CachedLoad>& Loads() {
  static pf::ModuleState<LoadCache<CachedLoad>> cache;
  return *cache;
}

}  // namespace

bool ZIniWrapEx::ReuseLoad(const std::u16string& path, const pf::Buffer& bytes) {
  const std::type_index kind(typeid(*this));
  std::shared_ptr<const CachedLoad> found;
  {
    LoadCache<CachedLoad>& cache = Loads<CachedLoad>();
    std::lock_guard<pf::Lock> hold(cache.lock);
    auto& loads = cache.loads;
    auto it = std::find_if(loads.begin(), loads.end(), [&](const auto& load) {
      return load->kind == kind && load->path == path;
    });
    if (it != loads.end()) {
      found = *it;
      // Most recently used: the policy files, loaded at every decision and
      // seldom saved, stay while other files come and go.
      std::rotate(loads.begin(), it, it + 1);
    }
  }
  // The bytes decide, never the file's size or time: a rewrite within the
  // same second to the same size must be seen.
  if (found == nullptr ||
      (!found->any_section_before && found->section_before != current_section_) ||
      found->bytes->size() != bytes.size() ||
      (bytes.size() != 0 && std::memcmp(found->bytes->data(), bytes.data(), bytes.size()) != 0))
    return false;
  table_ = found->table;
  shared_ = true;
  current_section_ = found->section_after;
  last_load_ = found->result;
  stop_line_ = found->stop_line;
  return true;
}

void ZIniWrapEx::KeepLoad(const std::u16string& path, std::unique_ptr<pf::Buffer> bytes,
                          std::u16string section_before) {
  Keep(CachedLoad{path, std::type_index(typeid(*this)), std::move(section_before),
                  /*any_section_before=*/false, std::move(bytes), table_, current_section_,
                  last_load_, stop_line_});
}

void ZIniWrapEx::KeepSave(const std::u16string& path, std::unique_ptr<pf::Buffer> bytes) {
  // What Serialize wrote starts with a section line and ends in the last
  // entry's section.
  Keep(CachedLoad{path, std::type_index(typeid(*this)), std::u16string(),
                  /*any_section_before=*/true, std::move(bytes), table_,
                  std::u16string(View(table_->entries.back().section)), IniLoadResult::kLoaded, 0});
}

void ZIniWrapEx::Keep(CachedLoad load) {
  load.footprint =
      sizeof(CachedLoad) + sizeof(Table) + load.bytes->capacity() + StorageBytes(*load.table) +
      (load.path.capacity() + load.section_before.capacity() + load.section_after.capacity()) *
          sizeof(char16_t);
  LoadCache<CachedLoad>& cache = Loads<CachedLoad>();
  std::vector<std::shared_ptr<const CachedLoad>> dropped;  // freed after the lock is let go
  std::lock_guard<pf::Lock> hold(cache.lock);
  auto& loads = cache.loads;
  // What was kept for the path is of other bytes now.
  auto same = std::find_if(loads.begin(), loads.end(), [&](const auto& l) {
    return l->kind == load.kind && l->path == load.path;
  });
  if (same != loads.end()) {
    cache.bytes -= (*same)->footprint;
    dropped.push_back(std::move(*same));
    loads.erase(same);
  }
  // A load larger than the whole budget is not kept: the model keeps its
  // table to itself, and the next load parses again.
  if (load.footprint > cache.budget) return;
  shared_ = true;
  cache.bytes += load.footprint;
  loads.insert(loads.begin(), std::make_shared<const CachedLoad>(std::move(load)));
  cache.Fit(&dropped);
}

size_t SetLoadCacheBudgetForTesting(size_t bytes) {
  using CachedLoad = ZIniWrapEx::CachedLoad;
  LoadCache<CachedLoad>& cache = Loads<CachedLoad>();
  std::vector<std::shared_ptr<const CachedLoad>> dropped;
  std::lock_guard<pf::Lock> hold(cache.lock);
  const size_t before = cache.budget;
  cache.budget = bytes;
  cache.Fit(&dropped);
  return before;
}

ZIniWrapEx::Table& ZIniWrapEx::Own() {
  if (shared_) {
    // A table that a process alone keeps changing goes from its save to the
    // next load and back: it is compacted here, where it is copied anyway.
    if (Bloated(*table_)) {
      table_ = Compacted(*table_);
    } else {
      // With room for the few names and values a change adds, so that the
      // copy is the only one.
      auto own = std::make_shared<Table>();
      own->text.reserve(table_->text.size() + kChangeRoomUnits);
      own->text = table_->text;
      own->entries.reserve(table_->entries.size() + kChangeRoomEntries);
      own->entries = table_->entries;
      own->round_trips = table_->round_trips;
      own->dead = table_->dead;
      table_ = std::move(own);
    }
    shared_ = false;
  }
  return *table_;
}

size_t ZIniWrapEx::LiveUnits(const Table& table) {
  size_t live = 0;
  const Span* section = nullptr;
  for (const Entry& e : table.entries) {
    // Entries of one section line share its name; each name is followed by
    // a NUL.
    if (section == nullptr || e.section.offset != section->offset ||
        e.section.length != section->length) {
      live += e.section.length + 1;
      section = &e.section;
    }
    live += e.key.length + e.value.length + 2;
  }
  return live;
}

bool ZIniWrapEx::Bloated(const Table& table) {
  return table.dead >= kMinDeadUnits && table.dead > table.text.size() - table.dead;
}

std::shared_ptr<ZIniWrapEx::Table> ZIniWrapEx::Compacted(const Table& from) {
  auto to = std::make_shared<Table>();
  to->text.reserve(LiveUnits(from) + kChangeRoomUnits);
  to->entries.reserve(from.entries.size() + kChangeRoomEntries);
  to->round_trips = from.round_trips;
  auto append = [&](Span s) {
    const Span moved{static_cast<uint32_t>(to->text.size()), s.length};
    to->text.append(from.text, s.offset, s.length);
    to->text.push_back(u'\0');
    return moved;
  };
  Span section{0, 0};
  for (size_t i = 0; i < from.entries.size(); ++i) {
    const Entry& e = from.entries[i];
    // Entries are sorted: one section's run is together, and takes its name
    // once.
    if (i == 0 || std::u16string_view(from.text.data() + e.section.offset, e.section.length) !=
                      std::u16string_view(to->text.data() + section.offset, section.length))
      section = append(e.section);
    const Span key = append(e.key);
    const Span value = append(e.value);
    to->entries.emplace_back(section, key, value);
  }
  return to;
}

void ZIniWrapEx::Clear() {
  if (shared_) {
    table_ = std::make_shared<Table>();
    shared_ = false;
    return;
  }
  table_->entries.clear();
  table_->text.clear();
  table_->round_trips = true;
  table_->dead = 0;
}

BOOL ZIniWrapEx::Load(const std::u16string& path, BOOL create_if_missing) {
  auto bytes = std::make_unique<pf::Buffer>();
  const IniLoadResult read = ReadIniFileBytes(path, bytes.get());
  // The read says whether the file is there: no call is spent asking first.
  if (read == IniLoadResult::kMissing && create_if_missing) {
    const bool created = Succeeded(CreateFileWithFolder(path));
    last_load_ = created ? IniLoadResult::kCreated : IniLoadResult::kFailed;
    return created ? 1 : 0;
  }
  Clear();
  stop_line_ = 0;
  last_load_ = read;
  if (last_load_ != IniLoadResult::kLoaded) return 0;
  if (ReuseLoad(path, *bytes)) return 1;
  std::u16string section_before = current_section_;
  std::u16string text;
  // Room for what the parser adds behind the text, so that it is never
  // copied to grow: UTF-16 has at most as many units as UTF-8 has bytes.
  text.reserve(bytes->size() + current_section_.size() + kParseExtraUnits);
  const bool whole = DecodeIniFileBytes(bytes->data(), bytes->size(), /*cr_to_lf=*/true, &text);
  parse_stop_ = kNoStop;
  ParseText(std::move(text));
  if (parse_stop_ != kNoStop || !whole) {
    last_load_ = IniLoadResult::kIncomplete;
    // Line numbers count the file's own line ends, before CR became LF.
    std::u16string raw;
    DecodeIniFileBytes(bytes->data(), bytes->size(), /*cr_to_lf=*/false, &raw);
    stop_line_ = LineNumberAt(raw, parse_stop_ != kNoStop ? parse_stop_ : raw.size());
  }
  KeepLoad(path, std::move(bytes), std::move(section_before));
  return 1;
}

IniLoadResult ReadIniFileBytes(const std::u16string& path, pf::Buffer* bytes, pf::Status* status) {
  const pf::Status read = pf::Env::Get()->ReadFile(path, kMaxIniFileBytes, bytes);
  if (status != nullptr) *status = read;
  switch (read) {
    case pf::Status::kOk:
      return IniLoadResult::kLoaded;
    case pf::Status::kNotFound:
      return IniLoadResult::kMissing;
    case pf::Status::kTooLarge:
      return IniLoadResult::kTooLarge;
    default:
      return IniLoadResult::kFailed;
  }
}

bool DecodeIniFileBytes(const char* bytes, size_t n, bool cr_to_lf, std::u16string* text) {
  text->clear();
  if (n == 0) return true;  // an empty buffer may have no data pointer at all
  pf::AppendUtf8AsUtf16(bytes, n, text, cr_to_lf);
  // Decoding stops at a zero byte; anything but zeros after it is unread.
  const char* zero = static_cast<const char*>(std::memchr(bytes, 0, n));
  return zero == nullptr || std::all_of(zero, bytes + n, [](char c) { return c == 0; });
}

uint32_t LineNumberAt(std::u16string_view text, size_t offset) {
  uint32_t line = 1;
  const size_t end = std::min(offset, text.size());
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')))
      ++line;
  }
  return line;
}

IniScan ScanIniText(std::u16string_view text, const std::function<void(const IniLine&)>& visit) {
  IniScan scan;
  scan.first_bracket = text.find(u'[');
  if (scan.first_bracket == std::u16string_view::npos) return scan;
  IniLine line;
  line.number = LineNumberAt(text, scan.first_bracket);
  const char16_t* t = text.data();
  size_t pos = scan.first_bracket;
  while (pos < text.size()) {
    size_t line_end = pos;
    while (line_end < text.size() && t[line_end] != u'\n' && t[line_end] != u'\r') ++line_end;
    const IniLineParts parts = ClassifyLine(t, pos, line_end);
    line.kind = parts.kind;
    line.text = text.substr(pos, line_end - pos);
    line.name = text.substr(parts.name_begin, parts.name_end - parts.name_begin);
    line.key.clear();
    line.value = {};
    if (parts.kind == IniLineKind::kStop && line.read) {
      line.read = false;
      scan.stop_line = line.number;
    } else if (parts.kind == IniLineKind::kSection) {
      line.section = FoldedAscii(line.name);
    } else if (parts.kind == IniLineKind::kKey) {
      line.key = FoldedAscii(line.name);
      line.value = text.substr(parts.value_begin, parts.value_end - parts.value_begin);
    }
    visit(line);
    if (line_end == text.size()) break;
    const bool cr_lf =
        t[line_end] == u'\r' && line_end + 1 < text.size() && t[line_end + 1] == u'\n';
    pos = line_end + (cr_lf ? 2 : 1);
    ++line.number;
  }
  return scan;
}

ZIniWrapEx::Span ZIniWrapEx::Append(std::u16string_view s, bool fold) {
  std::u16string& text = Own().text;
  const Span span{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(s.size())};
  text.append(s);
  if (fold)
    for (size_t i = span.offset; i < text.size(); ++i) text[i] = FoldAscii(text[i]);
  text.push_back(u'\0');
  return span;
}

BOOL ZIniWrapEx::ParseText(std::u16string text) {
  const size_t bracket = text.find(u'[');
  if (bracket == std::u16string::npos) return 0;
  return ParseFrom(std::move(text), bracket, /*fast=*/true);
}

BOOL ZIniWrapEx::ParseTextLineByLine(std::u16string text) {
  const size_t bracket = text.find(u'[');
  if (bracket == std::u16string::npos) return 0;
  return ParseFrom(std::move(text), bracket, /*fast=*/false);
}

BOOL ZIniWrapEx::ParseFrom(std::u16string text, size_t bracket, bool fast) {
  // Parse in place: names are folded where they stand and each name and value
  // is cut off by a NUL written after it, so nothing is copied per entry.
  Table& table = Own();
  std::u16string& all = table.text;
  std::vector<Entry>& entries = table.entries;
  size_t pos;
  const size_t base = all.size();  // where this text starts in the table's text
  if (all.empty()) {
    all = std::move(text);
    pos = bracket;
  } else {
    pos = all.size() + bracket;
    all.append(text);
  }
  const size_t end = all.size();
  // The unit at end is an LF while parsing, so that every scan for a line end
  // stops there, and a NUL afterwards, after a value that runs to the end of
  // the text, even once more is appended behind it.
  all.push_back(u'\n');

  // Units of the names and values stored, each with its NUL: the rest of
  // what this parse adds to the text is dead from the start. Counted as the
  // lines are taken, since a pass over the entries afterwards would cost a
  // large part of the parse.
  size_t live = 0;
  Span section{0, 0};
  if (!current_section_.empty()) {
    section = Append(current_section_, false);
    live += section.length + 1;
  }
  // The scans read a block of units at a time and may read past end.
  all.append(kScanPadding, u'\0');
  char16_t* t = all.data();  // stable: nothing is appended until the loop ends
  const size_t first_new = entries.size();
  BOOL consumed = 1;
  // Whether the new entries come sorted and unique, as files this model
  // wrote do: seen here, where each name is at hand, and not in a second
  // pass over the table.
  bool sorted = true, repeats = false;
  // A key line takes at least four units ("k=\n" and a section) and files
  // seldom have more than one in ten; reserving for that spares most
  // regrowth copies on large files.
  // The room is filled through a pointer: appends that each check and
  // update the vector's end kept the loop waiting on memory.
  entries.resize(first_new + (end - pos) / 10 + 16);
  EntrySink sink{&entries, entries.data() + first_new, entries.data() + first_new,
                 entries.data() + entries.size()};
  LineScanner lines(t, pos);
  for (;;) {
    size_t line_start, line_end;
    BlockMarks window{0, 0, 0};  // fast: the marks from line_start on
    if (fast) {
      line_start = lines.Next();
      if (line_start >= end) break;
      window = lines.Window(line_start);
      line_end = lines.Next();  // the guard LF at end closes the last line
    } else {
      // The reference takes every line, the empty ones too, unit by unit.
      if (pos >= end) break;
      line_start = line_end = pos;
      while (line_end < end && t[line_end] != u'\n') ++line_end;
      pos = line_end + 1;
    }
    const char16_t first = t[line_start];
    bool upper = false;  // some unit of the line up to its end or '=' is A-Z
    IniLineParts line;
    if (fast && line_end - line_start <= 64) {
      // Most lines are all plain units: then the masks alone say what the
      // line is, with nothing to trim or fold.
      const BlockMarks& w = window;
      const size_t length = line_end - line_start;
      const uint64_t inside = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
      const uint64_t plain = w.plain & inside;
      const uint64_t brackets = 1 | (uint64_t{1} << (length - 1));
      if (plain == inside) {
        const uint64_t eq = w.eq & inside;
        if (eq == 0 || (eq & 1) != 0) {  // no '=', or nothing before it
          consumed = 0;
          parse_stop_ = line_start - base;
          break;
        }
        const size_t at = line_start + LowestBit(eq);
        t[at] = u'\0';
        t[line_end] = u'\0';
        live += line_end - line_start + 1;
        AddEntry(sink, t, section,
                 Span{static_cast<uint32_t>(line_start), static_cast<uint32_t>(at - line_start)},
                 Span{static_cast<uint32_t>(at + 1), static_cast<uint32_t>(line_end - at - 1)},
                 &sorted, &repeats);
        continue;
      }
      if (length > 2 && plain == (inside & ~brackets) && first == u'[' && t[line_end - 1] == u']') {
        t[line_end - 1] = u'\0';
        section = Span{static_cast<uint32_t>(line_start + 1), static_cast<uint32_t>(length - 2)};
        live += length - 1;
        continue;
      }
    }
    if (fast && first != u'[' && !IsWideSpace(first)) {
      // A line that starts with a plain unit: a key line or the end of
      // parsing. Only blanks around the key and the value are looked at one
      // by one.
      const size_t eq = ScanLine(t, line_start, line_end, /*or_equals=*/true, &upper);
      if (eq == line_end || eq == line_start) {
        consumed = 0;
        parse_stop_ = line_start - base;
        break;
      }
      size_t key_end = eq;
      while (IsSpace(t[key_end - 1])) --key_end;  // stops at the plain first unit
      size_t value_end = line_end;
      while (value_end > eq + 1 && IsWideSpace(t[value_end - 1])) --value_end;
      size_t value_begin = eq + 1;
      while (value_begin < value_end && IsSpace(t[value_begin])) ++value_begin;
      line = {IniLineKind::kKey, line_start, key_end, value_begin, value_end};
    } else {
      if (fast)
        ScanLine(t, line_start, line_end, /*or_equals=*/false, &upper);
      else
        upper = true;  // folds every unit, as the reference does
      line = ClassifyLine(t, line_start, line_end);
      if (line.kind == IniLineKind::kBlank) continue;
      if (line.kind == IniLineKind::kStop) {
        consumed = 0;
        parse_stop_ = line_start - base;
        break;
      }
    }
    // The unit after a name or value is a blank, ']', '=', LF or the guard.
    if (upper)
      for (size_t i = line.name_begin; i < line.name_end; ++i) t[i] = FoldAscii(t[i]);
    t[line.name_end] = u'\0';
    const Span name{static_cast<uint32_t>(line.name_begin),
                    static_cast<uint32_t>(line.name_end - line.name_begin)};
    live += name.length + 1;
    if (line.kind == IniLineKind::kSection) {
      section = name;
      continue;
    }
    t[line.value_end] = u'\0';
    live += line.value_end - line.value_begin + 1;
    AddEntry(sink, t, section, name,
             Span{static_cast<uint32_t>(line.value_begin),
                  static_cast<uint32_t>(line.value_end - line.value_begin)},
             &sorted, &repeats);
  }
  entries.resize(static_cast<size_t>(sink.next - entries.data()));
  t[end] = u'\0';
  all.resize(all.size() - kScanPadding);
  current_section_.assign(View(section));
  OrderSeen order;
  order.sorted = sorted;
  order.repeats = repeats;
  const size_t replaced = SortAndMerge(first_new, fast ? &order : nullptr);
  // Sorted, so keys of the empty section (read before any section line, and
  // never saved) would come first.
  if (!entries.empty() && entries.front().section.length == 0) table.round_trips = false;
  // Mostly the line structure, less than the names and values; more only
  // for a text of blank, repeated or unread lines.
  table.dead += all.size() - base - live + replaced;
  if (Bloated(table)) table_ = Compacted(table);
  return consumed;
}

void ZIniWrapEx::AddEntry(EntrySink& sink, const char16_t* t, Span section, Span key, Span value,
                          bool* sorted, bool* repeats) {
  if (sink.next != sink.first_new) {
    const Entry& last = sink.next[-1];
    int c = 0;
    if (last.section.offset != section.offset || last.section.length != section.length)
      c = CompareUnits(t + last.section.offset, last.section.length, t + section.offset,
                       section.length);
    if (c == 0) c = CompareUnits(t + last.key.offset, last.key.length, t + key.offset, key.length);
    *sorted &= c <= 0;
    *repeats |= c == 0;
  }
  // Built in place: an entry put together on the stack and copied is read
  // back in pieces other than those it was written in, which stalls the loop
  // on every store still in flight.
  if (sink.next == sink.room_end) {
    std::vector<Entry>& entries = *sink.entries;
    const size_t used = entries.size(),
                 first = static_cast<size_t>(sink.first_new - entries.data());
    entries.resize(used * 2);
    sink.first_new = entries.data() + first;
    sink.next = entries.data() + used;
    sink.room_end = entries.data() + entries.size();
  }
  Entry& added = *sink.next++;
  added.section = section;
  added.key = key;
  added.value = value;
}

size_t ZIniWrapEx::SortAndMerge(size_t first_new, const OrderSeen* seen) {
  std::vector<Entry>& entries = Own().entries;
  // Keys parsed under one section line share its span, so most section
  // comparisons end at the offsets.
  auto section_cmp = [this](const Entry& a, const Entry& b) {
    if (a.section.offset == b.section.offset && a.section.length == b.section.length) return 0;
    return View(a.section).compare(View(b.section));
  };
  auto less = [&](const Entry& a, const Entry& b) {
    const int c = section_cmp(a, b);
    return c != 0 ? c < 0 : View(a.key).compare(View(b.key)) < 0;
  };
  auto same = [&](const Entry& a, const Entry& b) {
    return section_cmp(a, b) == 0 && View(a.key) == View(b.key);
  };
  size_t replaced = 0;  // units of the keys and values of entries that a later one replaced
  auto replace = [&](Entry& old, const Entry& later) {
    replaced += old.key.length + old.value.length + 2;
    old = later;
  };
  const auto mid = entries.begin() + static_cast<std::ptrdiff_t>(first_new);
  auto compare = [&](const Entry& a, const Entry& b) {
    const int c = section_cmp(a, b);
    return c != 0 ? c : View(a.key).compare(View(b.key));
  };
  // Files this model wrote are in order and without repeats: one pass that
  // compares each pair of neighbours once is then all the work.
  bool sorted = true, repeats = false;
  if (seen != nullptr) {
    sorted = seen->sorted;
    repeats = seen->repeats;
  } else {
    for (size_t i = first_new + 1; i < entries.size() && sorted; ++i) {
      const int c = compare(entries[i - 1], entries[i]);
      sorted = c <= 0;
      repeats |= c == 0;
    }
  }
  if (!sorted) std::stable_sort(mid, entries.end(), less);
  if (!sorted || repeats) {
    // The later of two equal names wins.
    size_t kept = first_new;
    for (size_t i = first_new; i < entries.size(); ++i) {
      if (kept > first_new && same(entries[kept - 1], entries[i]))
        replace(entries[kept - 1], entries[i]);
      else
        entries[kept++] = entries[i];
    }
    entries.resize(kept);
  }
  if (first_new == 0) return replaced;
  // New entries replace old ones of the same name.
  std::vector<Entry> merged;
  merged.reserve(entries.size());
  auto push = [&](const Entry& e) {
    if (!merged.empty() && same(merged.back(), e))
      replace(merged.back(), e);
    else
      merged.push_back(e);
  };
  auto old_it = entries.begin();
  auto new_it = mid;
  while (old_it != mid || new_it != entries.end()) {
    if (new_it == entries.end() || (old_it != mid && !less(*new_it, *old_it)))
      push(*old_it++);
    else
      push(*new_it++);
  }
  entries.swap(merged);
  return replaced;
}

BOOL ZIniWrapEx::Serialize(std::u16string* out) {
  const std::vector<Entry>& entries = table_->entries;
  size_t needed = 0;
  for (const Entry& e : entries) needed += e.section.length + e.key.length + e.value.length + 8;
  // Written through a pointer into room made once: a save renders every
  // entry, and appends that each check the capacity cost more than the rest.
  out->resize(needed);
  char16_t* o = out->data();
  const char16_t* text = table_->text.data();
  auto put = [&](Span s) {
    CopyUnits(o, text + s.offset, s.length);
    o += s.length;
  };
  const Span* last_section = nullptr;
  for (const Entry& e : entries) {
    // Keys read before any section header have no name to go under: "[]"
    // would end parsing at the next load and lose every later section.
    if (e.section.length == 0) continue;
    if (last_section == nullptr ||
        ((e.section.offset != last_section->offset || e.section.length != last_section->length) &&
         View(e.section) != View(*last_section))) {
      *o++ = u'[';
      put(e.section);
      *o++ = u']';
      *o++ = u'\r';
      *o++ = u'\n';
      last_section = &e.section;
    }
    put(e.key);
    *o++ = u'=';
    put(e.value);
    *o++ = u'\r';
    *o++ = u'\n';
  }
  out->resize(static_cast<size_t>(o - out->data()));
  return 1;
}

pf::Status ZIniWrapEx::SaveFile(const std::u16string& path) {
  std::u16string text;
  if (!Serialize(&text)) return pf::Status::kIoError;
  // Encoded into a block of its own, which the cache then keeps as the bytes
  // of the file: the next load of it, at the next decision, compares bytes
  // instead of parsing them.
  auto bytes = std::make_unique<pf::Buffer>();
  const size_t bom = sizeof kBom - 1;
  if (!bytes->Resize(bom + 3 * text.size())) return pf::Status::kIoError;
  std::memcpy(bytes->data(), kBom, bom);
  bytes->Truncate(bom + pf::EncodeUtf8(text, bytes->data() + bom));
  // A file that Load refuses would take every later change with it.
  if (bytes->size() > kMaxIniFileBytes) return pf::Status::kTooLarge;
  const pf::Status written = pf::Env::Get()->WriteFileAtomic(path, bytes->data(), bytes->size());
  if (written == pf::Status::kOk && table_->round_trips && !table_->entries.empty()) {
    // Room for the worst case of encoding is kept only as long as it is
    // mostly used: three bytes a unit are seldom needed.
    if (bytes->capacity() - bytes->size() > bytes->size() / 2) {
      auto tight = std::make_unique<pf::Buffer>();
      if (tight->Resize(bytes->size())) {
        std::memcpy(tight->data(), bytes->data(), bytes->size());
        bytes = std::move(tight);
      }
    }
    KeepSave(path, std::move(bytes));
  }
  return written;
}

size_t ZIniWrapEx::LowerBound(std::u16string_view section, std::u16string_view key) const {
  const std::vector<Entry>& entries = table_->entries;
  size_t lo = 0, hi = entries.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const Entry& e = entries[mid];
    const int c = View(e.section).compare(section);
    if (c < 0 || (c == 0 && View(e.key).compare(key) < 0))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

const ZIniWrapEx::Entry* ZIniWrapEx::Find(std::u16string_view section,
                                          std::u16string_view key) const {
  const std::u16string fs = FoldedAscii(section);
  const std::u16string fk = FoldedAscii(key);
  const size_t i = LowerBound(fs, fk);
  if (i == table_->entries.size()) return nullptr;
  const Entry& e = table_->entries[i];
  if (View(e.section) != fs || View(e.key) != fk) return nullptr;
  return &e;
}

int32_t ZIniWrapEx::GetInt(std::u16string_view section, std::u16string_view key,
                           int32_t def) const {
  const Entry* e = Find(section, key);
  return e == nullptr ? def : ParseDecimalInt(View(e->value));
}

const char16_t* ZIniWrapEx::GetString(std::u16string_view section, std::u16string_view key,
                                      const char16_t* def) const {
  const Entry* e = Find(section, key);
  return e == nullptr ? def : table_->text.data() + e->value.offset;
}

BOOL ZIniWrapEx::SetString(std::u16string_view section, std::u16string_view key,
                           std::u16string_view value) {
  // The value may be a view into the table's own text (a GetString), which
  // the change may move, compact or, for a shared table, let go of.
  const std::u16string& own_text = table_->text;
  if (!value.empty() && value.data() >= own_text.data() &&
      value.data() <= own_text.data() + own_text.size()) {
    const std::u16string copy(value);
    return SetString(section, key, copy);
  }
  const std::u16string fs = FoldedAscii(section);
  const std::u16string fk = FoldedAscii(key);
  const size_t i = LowerBound(fs, fk);
  Table& table = Own();
  if (!ReadsBack(fs, fk, value)) table.round_trips = false;
  std::vector<Entry>& entries = table.entries;
  if (i < entries.size() && View(entries[i].section) == fs && View(entries[i].key) == fk) {
    table.dead += entries[i].value.length + 1;
    const Span value_span = Append(value, false);
    entries[i].value = value_span;
    if (Bloated(table)) table_ = Compacted(table);
    return 1;
  }
  // Share the section's name with a neighbour that has it already.
  Span section_span;
  if (i < entries.size() && View(entries[i].section) == fs)
    section_span = entries[i].section;
  else if (i > 0 && View(entries[i - 1].section) == fs)
    section_span = entries[i - 1].section;
  else
    section_span = Append(fs, false);
  const Span key_span = Append(fk, false);
  const Span value_span = Append(value, false);
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i),
                 Entry(section_span, key_span, value_span));
  return 1;
}

BOOL ZIniWrapEx::SetInt(std::u16string_view section, std::u16string_view key, int32_t value) {
  return SetString(section, key, FormatInt(value));
}

BOOL ZIniWrapEx::SetLastShownPop(std::u16string_view section, std::u16string_view pop_name) {
  return SetString(section, u"lsp", pop_name);
}

}  // namespace popCtrl
