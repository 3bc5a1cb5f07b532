#include "store/ini_table.h"

#include <algorithm>

#include "support/wide_text.h"

namespace popCtrl {

namespace {

// Room that a copy of a table made for a change gets beyond what it holds.
constexpr size_t kChangeRoomUnits = 256;
constexpr size_t kChangeRoomEntries = 8;
// Dead text below this is left alone: compacting a small table often would
// cost more than the little it gives back.
constexpr size_t kMinDeadUnits = 4096;

}  // namespace

size_t IniTable::LowerBound(std::u16string_view section, std::u16string_view key) const {
  size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const IniEntry& e = entries_[mid];
    const int c = View(e.section).compare(section);
    if (c < 0 || (c == 0 && View(e.key).compare(key) < 0))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

const IniEntry* IniTable::Find(std::u16string_view section, std::u16string_view key) const {
  const std::u16string fs = FoldedAscii(section);
  const std::u16string fk = FoldedAscii(key);
  const size_t i = LowerBound(fs, fk);
  if (i == entries_.size()) return nullptr;
  const IniEntry& e = entries_[i];
  if (View(e.section) != fs || View(e.key) != fk) return nullptr;
  return &e;
}

IniSpan IniTable::Append(std::u16string_view s) {
  const IniSpan span{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(s.size())};
  text_.append(s);
  text_.push_back(u'\0');
  return span;
}

void IniTable::Set(std::u16string_view section, std::u16string_view key,
                   std::u16string_view value) {
  const std::u16string fs = FoldedAscii(section);
  const std::u16string fk = FoldedAscii(key);
  const size_t i = LowerBound(fs, fk);
  if (i < entries_.size() && View(entries_[i].section) == fs && View(entries_[i].key) == fk) {
    dead_ += entries_[i].value.length + 1;
    const IniSpan value_span = Append(value);
    entries_[i].value = value_span;
    if (Bloated()) *this = Compacted();
    return;
  }
  // Share the section's name with a neighbour that has it already.
  IniSpan section_span;
  if (i < entries_.size() && View(entries_[i].section) == fs)
    section_span = entries_[i].section;
  else if (i > 0 && View(entries_[i - 1].section) == fs)
    section_span = entries_[i - 1].section;
  else
    section_span = Append(fs);
  const IniSpan key_span = Append(fk);
  const IniSpan value_span = Append(value);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i),
                  IniEntry(section_span, key_span, value_span));
}

void IniTable::Clear() {
  entries_.clear();
  text_.clear();
  round_trips_ = true;
  dead_ = 0;
}

std::shared_ptr<IniTable> IniTable::CopyForChange() const {
  // A table that a process alone keeps changing goes from its save to the
  // next load and back: it is compacted here, where it is copied anyway.
  if (Bloated()) return std::make_shared<IniTable>(Compacted());
  auto own = std::make_shared<IniTable>();
  own->text_.reserve(text_.size() + kChangeRoomUnits);
  own->text_ = text_;
  own->entries_.reserve(entries_.size() + kChangeRoomEntries);
  own->entries_ = entries_;
  own->round_trips_ = round_trips_;
  own->dead_ = dead_;
  return own;
}

void IniTable::MergeParsed(size_t first_new, const ParsedOrder* seen, size_t dead_units) {
  const size_t replaced = SortAndMerge(first_new, seen);
  // Mostly the line structure, less than the names and values; more only
  // for a text of blank, repeated or unread lines.
  dead_ += dead_units + replaced;
  if (Bloated()) *this = Compacted();
}

size_t IniTable::SortAndMerge(size_t first_new, const ParsedOrder* seen) {
  std::vector<IniEntry>& entries = entries_;
  // Keys parsed under one section line share its span, so most section
  // comparisons end at the offsets.
  auto section_cmp = [this](const IniEntry& a, const IniEntry& b) {
    if (a.section.offset == b.section.offset && a.section.length == b.section.length) return 0;
    return View(a.section).compare(View(b.section));
  };
  auto less = [&](const IniEntry& a, const IniEntry& b) {
    const int c = section_cmp(a, b);
    return c != 0 ? c < 0 : View(a.key).compare(View(b.key)) < 0;
  };
  auto same = [&](const IniEntry& a, const IniEntry& b) {
    return section_cmp(a, b) == 0 && View(a.key) == View(b.key);
  };
  size_t replaced = 0;  // units of the keys and values of entries that a later one replaced
  auto replace = [&](IniEntry& old, const IniEntry& later) {
    replaced += old.key.length + old.value.length + 2;
    old = later;
  };
  const auto mid = entries.begin() + static_cast<std::ptrdiff_t>(first_new);
  auto compare = [&](const IniEntry& a, const IniEntry& b) {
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
  std::vector<IniEntry> merged;
  merged.reserve(entries.size());
  auto push = [&](const IniEntry& e) {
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

size_t IniTable::LiveUnits() const {
  size_t live = 0;
  const IniSpan* section = nullptr;
  for (const IniEntry& e : entries_) {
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

bool IniTable::Bloated() const { return dead_ >= kMinDeadUnits && dead_ > text_.size() - dead_; }

IniTable IniTable::Compacted() const {
  IniTable to;
  to.text_.reserve(LiveUnits() + kChangeRoomUnits);
  to.entries_.reserve(entries_.size() + kChangeRoomEntries);
  to.round_trips_ = round_trips_;
  auto append = [&](IniSpan s) {
    const IniSpan moved{static_cast<uint32_t>(to.text_.size()), s.length};
    to.text_.append(text_, s.offset, s.length);
    to.text_.push_back(u'\0');
    return moved;
  };
  IniSpan section{0, 0};
  for (size_t i = 0; i < entries_.size(); ++i) {
    const IniEntry& e = entries_[i];
    // Entries are sorted: one section's run is together, and takes its name
    // once.
    if (i == 0 || View(e.section) != to.View(section)) section = append(e.section);
    const IniSpan key = append(e.key);
    const IniSpan value = append(e.value);
    to.entries_.emplace_back(section, key, value);
  }
  return to;
}

}  // namespace popCtrl
