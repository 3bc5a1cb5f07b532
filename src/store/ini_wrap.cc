#include "store/ini_wrap.h"

#include <algorithm>
#include <cstring>

#include "platform/env.h"
#include "platform/utf.h"
#include "support/wide_text.h"

namespace popCtrl {

namespace pf = platform;

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool IsSpace(char16_t c) { return c == u' '; }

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

void ZIniWrapEx::Clear() {
  entries_.clear();
  text_.clear();
}

BOOL ZIniWrapEx::Load(const std::u16string& path, BOOL create_if_missing) {
  pf::Env* env = pf::Env::Get();
  if (create_if_missing) {
    pf::FileInfo info;
    if (env->Stat(path, &info) == pf::Status::kNotFound) {
      const bool created = Succeeded(CreateFileWithFolder(path));
      last_load_ = created ? IniLoadResult::kCreated : IniLoadResult::kFailed;
      return created ? 1 : 0;
    }
  }
  Clear();
  stop_line_ = 0;
  pf::Buffer bytes;
  const pf::Status status = env->ReadFile(path, kMaxIniFileBytes, &bytes);
  if (status != pf::Status::kOk) {
    last_load_ = status == pf::Status::kNotFound   ? IniLoadResult::kMissing
                 : status == pf::Status::kTooLarge ? IniLoadResult::kTooLarge
                                                   : IniLoadResult::kFailed;
    return 0;
  }
  std::u16string text;
  pf::AppendUtf8AsUtf16(bytes.data(), bytes.size(), &text, /*cr_to_lf=*/true);
  parse_stop_ = kNoStop;
  ParseText(std::move(text));
  last_load_ = IniLoadResult::kLoaded;
  // Decoding stops at a zero byte; anything but zeros after it is unread.
  const char* zero = static_cast<const char*>(std::memchr(bytes.data(), 0, bytes.size()));
  const bool unread_tail =
      zero != nullptr && std::any_of(zero, static_cast<const char*>(bytes.data() + bytes.size()), [](char c) { return c != 0; });
  if (parse_stop_ != kNoStop || unread_tail) {
    last_load_ = IniLoadResult::kIncomplete;
    // Line numbers count the file's own line ends, before CR became LF.
    std::u16string raw;
    pf::AppendUtf8AsUtf16(bytes.data(), bytes.size(), &raw);
    stop_line_ = LineNumberAt(raw, parse_stop_ != kNoStop ? parse_stop_ : raw.size());
  }
  return 1;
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

ZIniWrapEx::Span ZIniWrapEx::Append(std::u16string_view s, bool fold) {
  // The text may be a view into text_ itself, which the append can move.
  if (!text_.empty() && s.data() >= text_.data() && s.data() <= text_.data() + text_.size()) {
    const std::u16string copy(s);
    return Append(copy, fold);
  }
  const Span span{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(s.size())};
  text_.append(s);
  if (fold)
    for (size_t i = span.offset; i < text_.size(); ++i) text_[i] = FoldAscii(text_[i]);
  text_.push_back(u'\0');
  return span;
}

BOOL ZIniWrapEx::ParseText(std::u16string text) {
  const size_t bracket = text.find(u'[');
  if (bracket == std::u16string::npos) return 0;

  // Parse in place: names are folded where they stand and each name and value
  // is cut off by a NUL written after it, so nothing is copied per entry.
  size_t pos;
  const size_t base = text_.size();  // where this text starts in text_
  if (text_.empty()) {
    text_ = std::move(text);
    pos = bracket;
  } else {
    pos = text_.size() + bracket;
    text_.append(text);
  }
  const size_t end = text_.size();
  // Guarantees a NUL after a value that runs to the end of the text, even once
  // more is appended behind it.
  text_.push_back(u'\0');

  Span section{0, 0};
  if (!current_section_.empty()) section = Append(current_section_, false);
  char16_t* t = text_.data();  // stable: nothing is appended until the loop ends
  const size_t first_new = entries_.size();
  // A key line takes at least four units ("k=\n" and a section); reserving
  // for that spares the regrowth copies on large files.
  entries_.reserve(first_new + (end - pos) / 16);
  BOOL consumed = 1;

  while (pos < end) {
    size_t line_end = pos;
    while (line_end < end && t[line_end] != u'\n') ++line_end;
    const size_t line_start = pos;
    size_t b = pos, e = line_end;
    pos = line_end + 1;
    while (b < e && IsWideSpace(t[b])) ++b;
    while (e > b && IsWideSpace(t[e - 1])) --e;
    if (b == e) continue;

    if (t[b] == u'[' && t[e - 1] == u']' && e - b >= 2) {
      size_t nb = b + 1, ne = e - 1;
      while (nb < ne && IsSpace(t[nb])) ++nb;
      while (ne > nb && IsSpace(t[ne - 1])) --ne;
      if (nb == ne) {
        consumed = 0;
        parse_stop_ = line_start - base;
        break;
      }
      for (size_t i = nb; i < ne; ++i) t[i] = FoldAscii(t[i]);
      t[ne] = u'\0';
      section = Span{static_cast<uint32_t>(nb), static_cast<uint32_t>(ne - nb)};
      continue;
    }

    size_t eq = b;
    while (eq < e && t[eq] != u'=') ++eq;
    if (eq == e) {
      consumed = 0;
      parse_stop_ = line_start - base;
      break;
    }
    size_t ke = eq;
    while (ke > b && IsSpace(t[ke - 1])) --ke;
    if (ke == b) {
      consumed = 0;
      parse_stop_ = line_start - base;
      break;
    }
    size_t vb = eq + 1;
    while (vb < e && IsSpace(t[vb])) ++vb;
    for (size_t i = b; i < ke; ++i) t[i] = FoldAscii(t[i]);
    t[ke] = u'\0';  // the '=' or a blank before it
    t[e] = u'\0';   // trailing blank, the LF, or the guard NUL
    entries_.push_back(Entry{section,
                             Span{static_cast<uint32_t>(b), static_cast<uint32_t>(ke - b)},
                             Span{static_cast<uint32_t>(vb), static_cast<uint32_t>(e - vb)}});
  }
  current_section_.assign(View(section));
  SortAndMerge(first_new);
  return consumed;
}

void ZIniWrapEx::SortAndMerge(size_t first_new) {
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
  const auto mid = entries_.begin() + static_cast<std::ptrdiff_t>(first_new);
  auto compare = [&](const Entry& a, const Entry& b) {
    const int c = section_cmp(a, b);
    return c != 0 ? c : View(a.key).compare(View(b.key));
  };
  // Files this model wrote are in order and without repeats: one pass that
  // compares each pair of neighbours once is then all the work.
  bool sorted = true, repeats = false;
  for (size_t i = first_new + 1; i < entries_.size() && sorted; ++i) {
    const int c = compare(entries_[i - 1], entries_[i]);
    sorted = c <= 0;
    repeats |= c == 0;
  }
  if (!sorted) std::stable_sort(mid, entries_.end(), less);
  if (!sorted || repeats) {
    // The later of two equal names wins.
    size_t kept = first_new;
    for (size_t i = first_new; i < entries_.size(); ++i) {
      if (kept > first_new && same(entries_[kept - 1], entries_[i]))
        entries_[kept - 1] = entries_[i];
      else
        entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
  }
  if (first_new == 0) return;
  // New entries replace old ones of the same name.
  std::vector<Entry> merged;
  merged.reserve(entries_.size());
  auto push = [&](const Entry& e) {
    if (!merged.empty() && same(merged.back(), e))
      merged.back() = e;
    else
      merged.push_back(e);
  };
  auto old_it = entries_.begin();
  auto new_it = mid;
  while (old_it != mid || new_it != entries_.end()) {
    if (new_it == entries_.end() || (old_it != mid && !less(*new_it, *old_it)))
      push(*old_it++);
    else
      push(*new_it++);
  }
  entries_.swap(merged);
}

BOOL ZIniWrapEx::Serialize(std::u16string* out) {
  out->clear();
  size_t needed = 0;
  for (const Entry& e : entries_) needed += e.section.length + e.key.length + e.value.length + 8;
  out->reserve(needed);
  std::u16string_view last_section;
  bool first = true;
  for (const Entry& e : entries_) {
    const std::u16string_view section = View(e.section);
    // Keys read before any section header have no name to go under: "[]"
    // would end parsing at the next load and lose every later section.
    if (section.empty()) continue;
    if (first || section != last_section) {
      out->push_back(u'[');
      out->append(section);
      out->append(u"]\r\n");
      last_section = section;
      first = false;
    }
    out->append(View(e.key));
    out->push_back(u'=');
    out->append(View(e.value));
    out->append(u"\r\n");
  }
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
  size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const Entry& e = entries_[mid];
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
  if (i == entries_.size()) return nullptr;
  const Entry& e = entries_[i];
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
  return e == nullptr ? def : text_.data() + e->value.offset;
}

BOOL ZIniWrapEx::SetString(std::u16string_view section, std::u16string_view key,
                           std::u16string_view value) {
  const std::u16string fs = FoldedAscii(section);
  const std::u16string fk = FoldedAscii(key);
  const size_t i = LowerBound(fs, fk);
  if (i < entries_.size() && View(entries_[i].section) == fs && View(entries_[i].key) == fk) {
    entries_[i].value = Append(value, false);
    return 1;
  }
  // Share the section's name with a neighbour that has it already.
  Span section_span;
  if (i < entries_.size() && View(entries_[i].section) == fs)
    section_span = entries_[i].section;
  else if (i > 0 && View(entries_[i - 1].section) == fs)
    section_span = entries_[i - 1].section;
  else
    section_span = Append(fs, false);
  const Span key_span = Append(fk, false);
  const Span value_span = Append(value, false);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i),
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
