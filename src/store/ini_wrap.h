// ZIniWrapEx: an INI file held in memory, loaded and saved whole.
//
// The model is flat: all text lives in one buffer and the table is a sorted
// vector of offsets into it, so loading costs about one pass over the text
// instead of one allocation per string. Section and key names are folded to
// lower case (A-Z only) and ordered by their UTF-16 units; values are kept as
// written. A section exists only with at least one key.
//
// Files are UTF-8. Load decodes up to the first zero byte, turns every CR into
// LF and parses from the first '[' on; a line that is neither a section line
// nor a key line ends parsing and keeps what came before. Save writes a BOM
// and "[section]\r\nkey=value\r\n" lines, atomically (temporary file and
// rename), so a failed save leaves the old file whole.
//
// Load reads the file every time, but parses it only when its bytes differ
// from those of the last load or save of that path (by a model of the same
// kind): the policy files are read at every decision and seldom change, the
// record files are read at every decision and mostly last written by this
// process, and comparing bytes costs a small part of parsing them. The table
// of such a load is shared by the models that loaded or saved the same bytes,
// read-only; the first change a model makes gives it a copy of its own. A
// save leaves its table only when parsing what it wrote gives the same table.
// What is kept for this is held to a budget (kLoadCacheBudgetBytes) and given
// back when the module is unloaded.
//
// Not thread-safe: owners serialise their use. Models of different owners
// may be used on different threads at once, shared tables included.
#ifndef ZPOPCTRL_STORE_INI_WRAP_H_
#define ZPOPCTRL_STORE_INI_WRAP_H_

#include <zpopctrl/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace popCtrl {

// Files above this size are not read.
constexpr uint64_t kMaxIniFileBytes = 2097152;

// What the loads kept for the next loads of the same bytes may hold together,
// their tables included: 16 MiB. The least recently used go first; a load
// that would hold more than all of it on its own is not kept.
constexpr size_t kLoadCacheBudgetBytes = 16 * 1024 * 1024;

// The result of the last Load, for owners that must not save over a file
// they could not read.
enum class IniLoadResult {
  kNone,        // no Load yet
  kLoaded,      // the file was read whole
  kIncomplete,  // read, but parsing stopped at a line (or a zero byte) before
                // the end: the table lacks what follows, which a save would lose
  kCreated,     // createIfMissing made a new empty file
  kMissing,     // no file at the path
  kTooLarge,    // over kMaxIniFileBytes; nothing read
  kFailed,      // a file is there but could not be read
};

class ZIniWrapEx {
 public:
  // No virtual destructor: models are members or locals, never deleted
  // through a base pointer.
  ZIniWrapEx() = default;
  ZIniWrapEx(const ZIniWrapEx&) = delete;
  ZIniWrapEx& operator=(const ZIniWrapEx&) = delete;

  // Replaces the table by the file's content; non-zero when the file was read
  // (even if its text stopped parsing early). With create_if_missing set and
  // nothing at the path, creates an empty file and its folders instead, leaves
  // the table as it was and returns whether that worked.
  BOOL Load(const std::u16string& path, BOOL create_if_missing);
  // Adds the text's entries to the table. Non-zero when the whole text was
  // consumed; zero when it has no '[' or a line ended parsing.
  virtual BOOL ParseText(std::u16string text);
  // ParseText one line at a time through the classification that ScanIniText
  // shares, without the block scans of plain lines: the same table and
  // result, slower. The reference the fast parser is tested against.
  BOOL ParseTextLineByLine(std::u16string text);
  // Replaces *out with the table's text. Always non-zero here. Keys of the
  // empty section name (read before any header) are left out: no section
  // line can name it.
  virtual BOOL Serialize(std::u16string* out);
  // Writes the BOM and the serialised text; non-zero when all was written.
  // A text over kMaxIniFileBytes is not written (Load would not read it).
  BOOL Save(const std::u16string& path) { return SaveFile(path) == platform::Status::kOk; }
  // Save, saying why it failed: kTooLarge for an oversized text, else what
  // the platform said.
  platform::Status SaveFile(const std::u16string& path);

  // The value read as a decimal number (leading blanks, sign, digits; 0 when
  // there are none; saturating at the 32-bit limits), or def when section or
  // key is absent.
  int32_t GetInt(std::u16string_view section, std::u16string_view key, int32_t def) const;
  // The stored value, NUL-terminated, or def itself when absent. The pointer
  // stays valid until the model is next changed, emptied or loaded.
  const char16_t* GetString(std::u16string_view section, std::u16string_view key,
                            const char16_t* def) const;
  // Inserts or overwrites; always non-zero.
  BOOL SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  // SetString with the value in decimal ("%d").
  BOOL SetInt(std::u16string_view section, std::u16string_view key, int32_t value);
  // SetString(section, "lsp", pop_name).
  BOOL SetLastShownPop(std::u16string_view section, std::u16string_view pop_name);

  // Empties the table (CurrentSection stays).
  void Clear();
  // Empties the table and marks it as not read from its file, so that owners
  // who check last_load() do not save it over the file.
  void MarkLoadFailed() {
    Clear();
    last_load_ = IniLoadResult::kFailed;
  }
  bool empty() const { return table_->entries.empty(); }
  // Bytes that the table's storage has taken from the heap: its text and
  // its entries, as allocated. Dead text is given back once it outweighs
  // the live, so this stays within a few times what the table holds however
  // often its values change.
  size_t storage_bytes() const { return StorageBytes(*table_); }
  IniLoadResult last_load() const { return last_load_; }
  // For kIncomplete: the line of the file (from 1; CR, LF and CR LF each end
  // one) where reading stopped; 0 otherwise.
  uint32_t stop_line() const { return stop_line_; }

 private:
  struct Span {
    uint32_t offset;  // first unit in text_
    uint32_t length;  // units, without the NUL that follows in text_
  };
  struct Entry {
    // Left unset: the parser makes room for entries in large steps and
    // writes each whole, so zeroing the room first would be a wasted pass.
    Entry() {}
    Entry(Span s, Span k, Span v) : section(s), key(k), value(v) {}
    Span section;  // folded name
    Span key;      // folded name
    Span value;    // as written
  };

  struct Table {
    std::u16string text;         // every name and value, each followed by a NUL
    std::vector<Entry> entries;  // sorted by (section, key); unique
    // What a save writes parses back to exactly this table: true for what
    // parsing made, but for keys before any section, and false once a set
    // stored a name or value whose line would read otherwise.
    bool round_trips = true;
    // Units of text that no entry refers to: the line structure and the
    // unread lines of a parse, and every value a set replaced.
    size_t dead = 0;
  };
  struct CachedLoad;

  std::u16string_view View(Span s) const {
    return std::u16string_view(table_->text.data() + s.offset, s.length);
  }
  static size_t StorageBytes(const Table& table) {
    return table.text.capacity() * sizeof(char16_t) + table.entries.capacity() * sizeof(Entry);
  }
  // The table to change: a copy of its own first when it is shared.
  Table& Own();
  // Units of the table's text that its entries use.
  static size_t LiveUnits(const Table& table);
  // Whether dead text outweighs the live, by enough to be worth a copy.
  static bool Bloated(const Table& table);
  // A copy of the table with only the text that its entries use, and room
  // for the names and values a change adds.
  static std::shared_ptr<Table> Compacted(const Table& table);
  Span Append(std::u16string_view s, bool fold);
  // Index of the first entry not ordered before (section, key).
  size_t LowerBound(std::u16string_view section, std::u16string_view key) const;
  const Entry* Find(std::u16string_view section, std::u16string_view key) const;
  // Whether entries parsed in file order came sorted and without repeats.
  struct OrderSeen {
    bool sorted = true;
    bool repeats = false;
  };
  // Parses text from its '[' at bracket; fast selects the block scans.
  BOOL ParseFrom(std::u16string text, size_t bracket, bool fast);
  // Where the parser writes entries: the vector's own room, sized ahead, and
  // the count in use, kept in registers instead of in the vector.
  struct EntrySink {
    std::vector<Entry>* entries;
    Entry* first_new;  // the first entry of this parse
    Entry* next;       // where the next entry goes
    Entry* room_end;   // entries->data() + entries->size()
  };
  // Appends the entry, noting whether it comes after the last one (entries
  // from first_new on) in the table's order.
  [[gnu::always_inline]] static inline void AddEntry(EntrySink& sink, const char16_t* t,
                                                     Span section, Span key, Span value,
                                                     bool* sorted, bool* repeats);
  // Sorts the entries from first_new on, keeps the last of equal names and
  // merges them into the older ones. seen, when known, spares the check of
  // the new entries' order. Returns the units of the keys and values (with
  // their NULs) of the entries that later ones replaced.
  size_t SortAndMerge(size_t first_new, const OrderSeen* seen);
  // Takes the table of the last load of path when bytes are the same and it
  // was parsed from the same starting point; false when there is none.
  bool ReuseLoad(const std::u16string& path, const platform::Buffer& bytes);
  // Keeps what this load made of the bytes for the next load of path.
  void KeepLoad(const std::u16string& path, std::unique_ptr<platform::Buffer> bytes,
                std::u16string section_before);
  // Keeps the table for the next load of path, as if it were parsed from
  // the bytes just saved there.
  void KeepSave(const std::u16string& path, std::unique_ptr<platform::Buffer> bytes);
  // Puts the load first in the cache, in place of an older one of its path,
  // when it fits the budget; marks the table shared then.
  void Keep(CachedLoad load);
  friend size_t SetLoadCacheBudgetForTesting(size_t bytes);

  std::u16string current_section_;  // where key lines go while parsing
  std::shared_ptr<Table> table_ = std::make_shared<Table>();  // never null
  bool shared_ = false;  // table_ is shared: never changed, copied first
  IniLoadResult last_load_ = IniLoadResult::kNone;
  size_t parse_stop_ = kNoStop;     // unit of the last parsed text where a line ended parsing
  uint32_t stop_line_ = 0;          // see stop_line()
  static constexpr size_t kNoStop = static_cast<size_t>(-1);
};

// The line (from 1) of text that holds the unit at offset, counting CR, LF
// and CR LF as one line end each, as a text editor does.
uint32_t LineNumberAt(std::u16string_view text, size_t offset);

// Reads the file's bytes as Load does: kLoaded, or kMissing, kTooLarge
// (nothing read) or kFailed. *status (when not null) gets what the platform
// said.
IniLoadResult ReadIniFileBytes(const std::u16string& path, platform::Buffer* bytes,
                               platform::Status* status = nullptr);

// Replaces *text by the text Load reads from these file bytes: UTF-8 up to the
// first zero byte, every CR turned into LF when cr_to_lf is set. False when
// bytes other than zeros follow that zero byte: they are not read.
bool DecodeIniFileBytes(const char* bytes, size_t n, bool cr_to_lf, std::u16string* text);

// How ParseText takes one line, trimmed of wide white space: "[name]" with
// name trimmed of spaces and not empty; else text up to the first '=' without
// trailing spaces as key (not empty) and the rest without leading spaces as
// value. ParseText and ScanIniText share the one classification.
enum class IniLineKind {
  kBlank,    // white space only: skipped
  kSection,  // "[name]": the keys below it go under name
  kKey,      // "key=value"
  kStop,     // anything else, "[ ]" and "=value" too: parsing ends before it
};

// One line as ScanIniText reports it.
struct IniLine {
  uint32_t number = 0;  // the text's own line, from 1; CR, LF and CR LF each end one
  IniLineKind kind = IniLineKind::kBlank;
  // False for the line that ended parsing and every line after it: the model
  // has none of them. Their kinds and parts say how they would have read.
  bool read = true;
  std::u16string_view text;   // the line without its line end; the first from its '[' on
  std::u16string_view name;   // kSection, kKey: the section's or key's name as written
  std::u16string section;     // folded: the name of a kSection line, else the one a key goes under
  std::u16string key;         // kKey: folded
  std::u16string_view value;  // kKey: as stored
};

struct IniScan {
  // Where the first '[' is: nothing before it is read. npos when there is
  // none and nothing is read at all.
  size_t first_bracket = std::u16string_view::npos;
  uint32_t stop_line = 0;  // the line that ended parsing; 0 when none did
};

// Walks text as ParseText reads it, line by line, and hands each line from the
// first '[' on to visit. The text is as DecodeIniFileBytes gives it without
// cr_to_lf, so that line numbers are the file's: CR LF is one line end here
// where ParseText sees an extra empty line, which it skips.
IniScan ScanIniText(std::u16string_view text, const std::function<void(const IniLine&)>& visit);

// Creates the folders before the path's last '/' and then the file, when it
// does not exist yet. S_OK, E_INVALIDARG for a path without '/', or an HRESULT
// made from the platform's error.
HRESULT CreateFileWithFolder(const std::u16string& path);

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_WRAP_H_
