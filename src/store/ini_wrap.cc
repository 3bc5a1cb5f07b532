#include "store/ini_wrap.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <typeindex>
#include <typeinfo>

#include "platform/env.h"
#include "platform/utf.h"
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

HRESULT FromStatus(pf::Status status) {
  switch (status) {
    case pf::Status::kOk:
      return S_OK;
    case pf::Status::kNotFound:
      return static_cast<HRESULT>(0x80070003u);  // path not found
    case pf::Status::kAlreadyExists:
      return static_cast<HRESULT>(0x80070050u);  // file exists
    case pf::Status::kAccessDenied:
      return static_cast<HRESULT>(0x80070005u);
    default:
      return E_FAIL;
  }
}

}  // namespace

HRESULT CreateFileWithFolder(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return E_INVALIDARG;
  pf::Env* env = pf::Env::Get();
  if (slash > 0) {
    const pf::Status folder = env->CreateDirectories(path.substr(0, slash));
    if (folder != pf::Status::kOk) return FromStatus(folder);
  }
  return FromStatus(env->CreateNewFile(path));
}

// What one load of a path made of the file's bytes. Never changed once made.
struct ZIniWrapEx::CachedLoad {
  std::u16string path;
  std::type_index kind;            // the model's own type: it decides how text parses
  std::u16string section_before;   // keys before the first section line went here
  std::unique_ptr<pf::Buffer> bytes;
  std::shared_ptr<Table> table;    // shared: read only
  std::u16string section_after;
  IniLoadResult result;            // kLoaded or kIncomplete
  uint32_t stop_line;
};

namespace {

// The last loads, most recent first: one a path and kind. A host loads its
// two policy files, today's records and the event record; a few more leave
// room for the day that just ended.
constexpr size_t kCachedLoads = 8;

template <class CachedLoad>
struct LoadCache {
  std::mutex lock;
  std::vector<std::shared_ptr<const CachedLoad>> loads;
};

template <class CachedLoad>
LoadCache<CachedLoad>& Loads() {
  static LoadCache<CachedLoad>* cache = new LoadCache<CachedLoad>();  // used at exit too
  return *cache;
}

}  // namespace

bool ZIniWrapEx::ReuseLoad(const std::u16string& path, const pf::Buffer& bytes) {
  const std::type_index kind(typeid(*this));
  std::shared_ptr<const CachedLoad> found;
  {
    LoadCache<CachedLoad>& cache = Loads<CachedLoad>();
    std::lock_guard<std::mutex> hold(cache.lock);
    for (const auto& load : cache.loads) {
      if (load->kind == kind && load->path == path) {
        found = load;
        break;
      }
    }
  }
  // The bytes decide, never the file's size or time: a rewrite within the
  // same second to the same size must be seen.
  if (found == nullptr || found->section_before != current_section_ ||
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
  shared_ = true;
  auto load = std::make_shared<const CachedLoad>(
      CachedLoad{path, std::type_index(typeid(*this)), std::move(section_before),
                 std::move(bytes), table_, current_section_, last_load_, stop_line_});
  LoadCache<CachedLoad>& cache = Loads<CachedLoad>();
  std::shared_ptr<const CachedLoad> dropped;  // freed after the lock is let go
  std::lock_guard<std::mutex> hold(cache.lock);
  auto& loads = cache.loads;
  auto same = std::find_if(loads.begin(), loads.end(), [&](const auto& l) {
    return l->kind == load->kind && l->path == load->path;
  });
  if (same == loads.end() && loads.size() == kCachedLoads) same = loads.end() - 1;
  if (same != loads.end()) {
    dropped = std::move(*same);
    loads.erase(same);
  }
  loads.insert(loads.begin(), std::move(load));
}

ZIniWrapEx::Table& ZIniWrapEx::Own() {
  if (shared_) {
    table_ = std::make_shared<Table>(*table_);
    shared_ = false;
  }
  return *table_;
}

void ZIniWrapEx::Clear() {
  if (shared_) {
    table_ = std::make_shared<Table>();
    shared_ = false;
    return;
  }
  table_->entries.clear();
  table_->text.clear();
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

IniLoadResult ReadIniFileBytes(const std::u16string& path, pf::Buffer* bytes,
                               pf::Status* status) {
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
  // The text may be a view into the table's own text, which the append can move.
  if (!text.empty() && s.data() >= text.data() && s.data() <= text.data() + text.size()) {
    const std::u16string copy(s);
    return Append(copy, fold);
  }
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
  // Guarantees a NUL after a value that runs to the end of the text, even once
  // more is appended behind it.
  all.push_back(u'\0');

  Span section{0, 0};
  if (!current_section_.empty()) section = Append(current_section_, false);
  char16_t* t = all.data();  // stable: nothing is appended until the loop ends
  const size_t first_new = entries.size();
  // A key line takes at least four units ("k=\n" and a section); reserving
  // for that spares the regrowth copies on large files.
  entries.reserve(first_new + (end - pos) / 16);
  BOOL consumed = 1;

  while (pos < end) {
    size_t line_end = pos;
    while (line_end < end && t[line_end] != u'\n') ++line_end;
    const size_t line_start = pos;
    pos = line_end + 1;
    const IniLineParts line = ClassifyLine(t, line_start, line_end);
    if (line.kind == IniLineKind::kBlank) continue;
    if (line.kind == IniLineKind::kStop) {
      consumed = 0;
      parse_stop_ = line_start - base;
      break;
    }
    // The unit after a name or value is a blank, ']', '=', LF or the guard NUL.
    for (size_t i = line.name_begin; i < line.name_end; ++i) t[i] = FoldAscii(t[i]);
    t[line.name_end] = u'\0';
    const Span name{static_cast<uint32_t>(line.name_begin),
                    static_cast<uint32_t>(line.name_end - line.name_begin)};
    if (line.kind == IniLineKind::kSection) {
      section = name;
      continue;
    }
    t[line.value_end] = u'\0';
    entries.push_back(Entry{section, name,
                             Span{static_cast<uint32_t>(line.value_begin),
                                  static_cast<uint32_t>(line.value_end - line.value_begin)}});
  }
  current_section_.assign(View(section));
  SortAndMerge(first_new);
  return consumed;
}

void ZIniWrapEx::SortAndMerge(size_t first_new) {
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
  const auto mid = entries.begin() + static_cast<std::ptrdiff_t>(first_new);
  auto compare = [&](const Entry& a, const Entry& b) {
    const int c = section_cmp(a, b);
    return c != 0 ? c : View(a.key).compare(View(b.key));
  };
  // Files this model wrote are in order and without repeats: one pass that
  // compares each pair of neighbours once is then all the work.
  bool sorted = true, repeats = false;
  for (size_t i = first_new + 1; i < entries.size() && sorted; ++i) {
    const int c = compare(entries[i - 1], entries[i]);
    sorted = c <= 0;
    repeats |= c == 0;
  }
  if (!sorted) std::stable_sort(mid, entries.end(), less);
  if (!sorted || repeats) {
    // The later of two equal names wins.
    size_t kept = first_new;
    for (size_t i = first_new; i < entries.size(); ++i) {
      if (kept > first_new && same(entries[kept - 1], entries[i]))
        entries[kept - 1] = entries[i];
      else
        entries[kept++] = entries[i];
    }
    entries.resize(kept);
  }
  if (first_new == 0) return;
  // New entries replace old ones of the same name.
  std::vector<Entry> merged;
  merged.reserve(entries.size());
  auto push = [&](const Entry& e) {
    if (!merged.empty() && same(merged.back(), e))
      merged.back() = e;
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
    std::char_traits<char16_t>::copy(o, text + s.offset, s.length);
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
  std::string bytes(kBom);
  bytes.reserve(text.size() + 3);
  pf::AppendUtf16AsUtf8(text, &bytes);
  // A file that Load refuses would take every later change with it.
  if (bytes.size() > kMaxIniFileBytes) return pf::Status::kTooLarge;
  return pf::Env::Get()->WriteFileAtomic(path, bytes.data(), bytes.size());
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
  const std::u16string fs = FoldedAscii(section);
  const std::u16string fk = FoldedAscii(key);
  const size_t i = LowerBound(fs, fk);
  std::vector<Entry>& entries = Own().entries;
  if (i < entries.size() && View(entries[i].section) == fs && View(entries[i].key) == fk) {
    const Span value_span = Append(value, false);
    entries[i].value = value_span;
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
                  Entry{section_span, key_span, value_span});
  return 1;
}

BOOL ZIniWrapEx::SetInt(std::u16string_view section, std::u16string_view key, int32_t value) {
  return SetString(section, key, FormatInt(value));
}

BOOL ZIniWrapEx::SetLastShownPop(std::u16string_view section, std::u16string_view pop_name) {
  return SetString(section, u"lsp", pop_name);
}

}  // namespace popCtrl
