// ZIniWrapEx: an INI file held in memory, loaded and saved whole. Every state
// file of the module goes through one: the policy files and the event record
// as plain text, the day record files scrambled (ZIniEncrypt, ini_encrypt.h).
//
// The store's INI pieces, each with one job, meet here:
//   ini_table.h       the two-level table and its lookup and update rules
//   ini_text.h        the text: how it is scanned and parsed, and rendered
//   ini_file.h        the files on disk: bytes, encoding, size limit, creation
//   ini_load_cache.h  the tables of the last loads, shared by later loads
//   scramble.h        the substitution of the day record files
//
// Load reads the file every time, but parses it only when its bytes differ
// from those of the last load or save of that path in the same text form:
// it then shares, read-only, the table made from them (ini_load_cache.h). A
// save leaves its table for the next load only when parsing what it wrote
// gives the same table. Save writes a BOM and "[section]\r\nkey=value\r\n"
// lines, atomically (temporary file and rename), so a failed save leaves the
// old file whole.
//
// Not thread-safe: owners serialise their use. Models of different owners
// may be used on different threads at once, shared tables included.
#ifndef ZPOPCTRL_STORE_INI_WRAP_H_
#define ZPOPCTRL_STORE_INI_WRAP_H_

#include <zpopctrl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "store/ini_file.h"
#include "store/ini_table.h"
#include "store/ini_text.h"

namespace popCtrl {

class ZIniWrapEx {
 public:
  // A model of plain text. No virtual destructor: models are members or
  // locals, never deleted through a base pointer.
  ZIniWrapEx() = default;
  ZIniWrapEx(const ZIniWrapEx&) = delete;
  ZIniWrapEx& operator=(const ZIniWrapEx&) = delete;

  // Replaces the table by the file's content; non-zero when the file was read
  // (even if its text stopped parsing early). With create_if_missing set and
  // nothing at the path, creates an empty file and its folders instead, leaves
  // the table as it was and returns whether that worked.
  BOOL Load(const std::u16string& path, BOOL create_if_missing);
  // Adds the entries of a text in the model's form (unscrambled first for a
  // scrambled model) to the table. For plain text, non-zero when the whole
  // text was consumed and zero when it has no '[' or a line ended parsing;
  // for scrambled text always non-zero.
  BOOL ParseText(std::u16string text);
  // ParseText of plain text, whatever the model's form: the entries of a
  // text as the file's content reads once unscrambled.
  BOOL ParsePlainText(std::u16string text);
  // ParsePlainText one line at a time (ParseIniTextLineByLine): the same
  // table and result, slower. The reference the fast parser is tested
  // against.
  BOOL ParseTextLineByLine(std::u16string text);
  // Replaces *out with the table's text in the model's form (scrambled for
  // a scrambled model). Always non-zero.
  BOOL Serialize(std::u16string* out) const;
  // The table's plain text, whatever the model's form: what a scrambled
  // file says once unscrambled.
  std::u16string PlainText() const;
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

  // Empties the table (CurrentSection stays).
  void Clear();
  // Empties the table and marks it as not read from its file, so that owners
  // who check last_load() do not save it over the file.
  void MarkLoadFailed() {
    Clear();
    last_load_ = IniLoadResult::kFailed;
  }
  bool empty() const { return table_->empty(); }
  // Bytes that the table's storage has taken from the heap (see
  // IniTable::storage_bytes).
  size_t storage_bytes() const { return table_->storage_bytes(); }
  IniLoadResult last_load() const { return last_load_; }
  // For kIncomplete: the line of the file (from 1; CR, LF and CR LF each end
  // one) where reading stopped; 0 otherwise.
  uint32_t stop_line() const { return stop_line_; }

 protected:
  // A model whose file keeps its text in form.
  explicit ZIniWrapEx(IniTextForm form) : form_(form) {}

 private:
  // The table to change: a copy of its own first when it is shared.
  IniTable& Own();
  // Parses plain text into the table; fast selects the block scans.
  IniParse Parse(std::u16string text, bool fast);
  // Takes the table of the last load of path when its bytes were these and
  // it was parsed from the same section context; false when there is none.
  bool ReuseLoad(const std::u16string& path, const platform::Buffer& bytes);
  // Keeps what this load made of the bytes for the next load of path.
  void KeepLoad(const std::u16string& path, std::unique_ptr<platform::Buffer> bytes,
                std::u16string section_before);
  // Keeps the table for the next load of path, as if it were parsed from
  // the bytes just saved there.
  void KeepSave(const std::u16string& path, std::unique_ptr<platform::Buffer> bytes);

  IniTextForm form_ = IniTextForm::kPlain;  // how the model's file keeps its text
  std::u16string current_section_;          // where key lines go while parsing
  std::shared_ptr<IniTable> table_ = std::make_shared<IniTable>();  // never null
  bool shared_ = false;  // table_ is shared: never changed, copied first
  IniLoadResult last_load_ = IniLoadResult::kNone;
  uint32_t stop_line_ = 0;  // see stop_line()
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_WRAP_H_
