// IniTable: the two-level table of an INI model, section -> key -> value,
// and its lookup and update rules.
//
// Section and key names are folded to lower case (A-Z only) by every lookup
// and update, and ordered by their UTF-16 units, section first; a name
// sorts before any longer name it begins. Values are kept as written. No
// pair of names occurs twice: a later value replaces the earlier one. A
// section exists only with at least one key, and nothing removes a single
// key: the table is only ever emptied whole.
//
// The storage is flat: every name and value lives in one text, each followed
// by a NUL, and the table is a sorted vector of spans into it, so that
// filling it from a file costs about one pass over the file's text rather
// than an allocation per string. A replaced value leaves its old units
// behind as dead text; a table whose dead text outweighs the live is copied
// without it.
//
// Not thread-safe. A table shared by several models (ini_load_cache.h) is
// never changed: each changes a copy of its own (CopyForChange).
#ifndef ZPOPCTRL_STORE_INI_TABLE_H_
#define ZPOPCTRL_STORE_INI_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace popCtrl {

struct IniSpan {
  uint32_t offset;  // first unit in the table's text
  uint32_t length;  // units, without the NUL that follows in the text
};

struct IniEntry {
  // Left unset: the parser makes room for entries in large steps and writes
  // each whole, so zeroing the room first would be a wasted pass.
  IniEntry() {}
  IniEntry(IniSpan s, IniSpan k, IniSpan v) : section(s), key(k), value(v) {}
  IniSpan section;  // folded name
  IniSpan key;      // folded name
  IniSpan value;    // as written
};

class IniTable {
 public:
  IniTable() = default;
  IniTable(IniTable&&) = default;
  IniTable& operator=(IniTable&&) = default;
  IniTable(const IniTable&) = delete;
  IniTable& operator=(const IniTable&) = delete;

  bool empty() const { return entries_.empty(); }
  // Sorted by (section, key); unique.
  const std::vector<IniEntry>& entries() const { return entries_; }
  std::u16string_view View(IniSpan s) const {
    return std::u16string_view(text_.data() + s.offset, s.length);
  }
  // The span's units, followed by a NUL. Valid until the table changes.
  const char16_t* Data(IniSpan s) const { return text_.data() + s.offset; }
  // Whether s points into the table's own text (a value read from it), which
  // a change may move.
  bool Holds(std::u16string_view s) const {
    return !s.empty() && s.data() >= text_.data() && s.data() <= text_.data() + text_.size();
  }

  // The entry of section and key (folded here); null when absent.
  const IniEntry* Find(std::u16string_view section, std::u16string_view key) const;
  // Inserts the pair or replaces its value (names folded here). value must
  // not point into this table (see Holds).
  void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void Clear();

  // What a save writes parses back to exactly this table: true for what
  // parsing made, but for keys before any section, and false once a set
  // stored a name or value whose line would read otherwise. The text rules
  // (ini_text.h) decide; the table carries the answer with its content.
  bool round_trips() const { return round_trips_; }
  void MarkNotRoundTrip() { round_trips_ = false; }

  // Bytes that the storage has taken from the heap: its text and its
  // entries, as allocated. Dead text is given back once it outweighs the
  // live, so this stays within a few times what the table holds however
  // often its values change.
  size_t storage_bytes() const {
    return text_.capacity() * sizeof(char16_t) + entries_.capacity() * sizeof(IniEntry);
  }

  // A copy to change in place of a shared table: without its dead text when
  // that is worth it, and with room for the few names and values a change
  // adds, so that the copy is the only one.
  std::shared_ptr<IniTable> CopyForChange() const;

  // Filling the table from a text, for the parser (ini_text.cc): it appends
  // the text to text_storage(), cuts each name and value out of it in place
  // (folding names where they stand and writing a NUL after each), writes
  // their entries into entry_storage() from first_new on in file order, and
  // then calls MergeParsed.
  std::u16string& text_storage() { return text_; }
  std::vector<IniEntry>& entry_storage() { return entries_; }
  // Whether the entries from first_new on came sorted and without repeats,
  // as the parser saw them.
  struct ParsedOrder {
    bool sorted = true;
    bool repeats = false;
  };
  // Sorts the entries from first_new on, keeps the last of equal names and
  // merges them into the older ones (the new replace the old); seen, when
  // known, spares the check of the new entries' order. dead_units are the
  // units the parse appended that no entry uses.
  void MergeParsed(size_t first_new, const ParsedOrder* seen, size_t dead_units);

 private:
  IniSpan Append(std::u16string_view s);
  // Index of the first entry not ordered before (section, key), both folded.
  size_t LowerBound(std::u16string_view section, std::u16string_view key) const;
  // Returns the units of the keys and values (with their NULs) of the
  // entries that later ones replaced.
  size_t SortAndMerge(size_t first_new, const ParsedOrder* seen);
  // Units of the text that the entries use.
  size_t LiveUnits() const;
  // Whether dead text outweighs the live, by enough to be worth a copy.
  bool Bloated() const;
  // A copy with only the text that the entries use, and room for the names
  // and values a change adds.
  IniTable Compacted() const;

  std::u16string text_;            // every name and value, each followed by a NUL
  std::vector<IniEntry> entries_;  // sorted by (section, key); unique
  bool round_trips_ = true;        // see round_trips()
  // Units of text_ that no entry refers to: the line structure and the
  // unread lines of a parse, and every value a set replaced.
  size_t dead_ = 0;
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_TABLE_H_
