#include "store/ini_wrap.h"

#include <cstring>
#include <utility>

#include "platform/env.h"
#include "store/ini_load_cache.h"
#include "store/scramble.h"
#include "support/wide_text.h"

namespace popCtrl {

namespace pf = platform;

IniTable& ZIniWrapEx::Own() {
  if (shared_) {
    table_ = table_->CopyForChange();
    shared_ = false;
  }
  return *table_;
}

void ZIniWrapEx::Clear() {
  if (shared_) {
    table_ = std::make_shared<IniTable>();
    shared_ = false;
    return;
  }
  table_->Clear();
}

IniParse ZIniWrapEx::Parse(std::u16string text, bool fast) {
  const size_t start = text.find(u'[');
  if (start == std::u16string::npos) return IniParse{};
  IniTable& table = Own();
  return fast ? ParseIniText(std::move(text), start, &current_section_, &table)
              : ParseIniTextLineByLine(std::move(text), start, &current_section_, &table);
}

BOOL ZIniWrapEx::ParseText(std::u16string text) {
  if (form_ == IniTextForm::kPlain) return ParsePlainText(std::move(text));
  UnscrambleInPlace(&text);
  Parse(std::move(text), /*fast=*/true);
  return 1;
}

BOOL ZIniWrapEx::ParsePlainText(std::u16string text) {
  return Parse(std::move(text), /*fast=*/true).whole ? 1 : 0;
}

BOOL ZIniWrapEx::ParseTextLineByLine(std::u16string text) {
  return Parse(std::move(text), /*fast=*/false).whole ? 1 : 0;
}

BOOL ZIniWrapEx::Serialize(std::u16string* out) const {
  RenderIniText(*table_, out);
  if (form_ == IniTextForm::kScrambled) ScrambleInPlace(out);
  return 1;
}

std::u16string ZIniWrapEx::PlainText() const {
  std::u16string text;
  RenderIniText(*table_, &text);
  return text;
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
  text.reserve(bytes->size() + current_section_.size() + kIniParseExtraUnits);
  const bool whole = DecodeIniFileBytes(bytes->data(), bytes->size(), /*cr_to_lf=*/true, &text);
  if (form_ == IniTextForm::kScrambled) UnscrambleInPlace(&text);
  const IniParse parse = Parse(std::move(text), /*fast=*/true);
  if (parse.stop != std::u16string::npos || !whole) {
    last_load_ = IniLoadResult::kIncomplete;
    // Line numbers count the file's own line ends, before CR became LF.
    std::u16string raw;
    DecodeIniFileBytes(bytes->data(), bytes->size(), /*cr_to_lf=*/false, &raw);
    stop_line_ = LineNumberAt(raw, parse.stop != std::u16string::npos ? parse.stop : raw.size());
  }
  KeepLoad(path, std::move(bytes), std::move(section_before));
  return 1;
}

pf::Status ZIniWrapEx::SaveFile(const std::u16string& path) {
  std::u16string text;
  if (!Serialize(&text)) return pf::Status::kIoError;
  // Encoded into a block of its own, which the cache then keeps as the bytes
  // of the file: the next load of it, at the next decision, compares bytes
  // instead of parsing them.
  auto bytes = std::make_unique<pf::Buffer>();
  if (!EncodeIniFileBytes(text, bytes.get())) return pf::Status::kIoError;
  // A file that Load refuses would take every later change with it.
  if (bytes->size() > kMaxIniFileBytes) return pf::Status::kTooLarge;
  const pf::Status written = pf::Env::Get()->WriteFileAtomic(path, bytes->data(), bytes->size());
  if (written == pf::Status::kOk && table_->round_trips() && !table_->empty()) {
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

bool ZIniWrapEx::ReuseLoad(const std::u16string& path, const pf::Buffer& bytes) {
  const std::shared_ptr<const IniCachedLoad> found =
      FindCachedLoad(path, form_, bytes, current_section_);
  if (found == nullptr) return false;
  table_ = found->table;
  shared_ = true;
  current_section_ = found->section_after;
  last_load_ = found->result;
  stop_line_ = found->stop_line;
  return true;
}

void ZIniWrapEx::KeepLoad(const std::u16string& path, std::unique_ptr<pf::Buffer> bytes,
                          std::u16string section_before) {
  if (KeepCachedLoad(IniCachedLoad{path, form_, std::move(section_before),
                                   /*any_section_before=*/false, std::move(bytes), table_,
                                   current_section_, last_load_, stop_line_}))
    shared_ = true;
}

void ZIniWrapEx::KeepSave(const std::u16string& path, std::unique_ptr<pf::Buffer> bytes) {
  // What Serialize wrote starts with a section line and ends in the last
  // entry's section.
  if (KeepCachedLoad(IniCachedLoad{path, form_, std::u16string(), /*any_section_before=*/true,
                                   std::move(bytes), table_,
                                   std::u16string(table_->View(table_->entries().back().section)),
                                   IniLoadResult::kLoaded, 0}))
    shared_ = true;
}

int32_t ZIniWrapEx::GetInt(std::u16string_view section, std::u16string_view key,
                           int32_t def) const {
  const IniEntry* e = table_->Find(section, key);
  return e == nullptr ? def : ParseDecimalInt(table_->View(e->value));
}

const char16_t* ZIniWrapEx::GetString(std::u16string_view section, std::u16string_view key,
                                      const char16_t* def) const {
  const IniEntry* e = table_->Find(section, key);
  return e == nullptr ? def : table_->Data(e->value);
}

BOOL ZIniWrapEx::SetString(std::u16string_view section, std::u16string_view key,
                           std::u16string_view value) {
  // The value may be a view into the table's own text (a GetString), which
  // the change may move, compact or, for a shared table, let go of.
  if (table_->Holds(value)) {
    const std::u16string copy(value);
    return SetString(section, key, copy);
  }
  IniTable& table = Own();
  if (!IniEntryReadsBack(section, key, value)) table.MarkNotRoundTrip();
  table.Set(section, key, value);
  return 1;
}

BOOL ZIniWrapEx::SetInt(std::u16string_view section, std::u16string_view key, int32_t value) {
  return SetString(section, key, FormatInt(value));
}

}  // namespace popCtrl
