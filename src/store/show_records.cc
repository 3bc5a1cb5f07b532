#include "store/show_records.h"

#include "platform/portable/utf.h"
#include "store/data_paths.h"
#include "store/state_files.h"
#include "support/wide_text.h"
#include "support/ztime.h"

namespace popCtrl {

namespace {

// Loads today's file into the model; the caller holds the lock when it will
// write. Returns whether the table came out empty after a load that may be
// saved over (a new file, or one read whole).
bool LoadToday(ZIniEncrypt& model, const std::u16string& path) {
  model.set_file_path(path);
  model.Clear();
  bool loaded = model.Load(model.file_path(), 1);
  // Another process may have created the file between our look and our
  // create; then it is there to be read.
  if (!loaded && model.last_load() == IniLoadResult::kFailed) loaded = model.Load(model.file_path(), 0);
  return loaded && model.empty() && !IsUnusableLoad(model.last_load());
}

bool Writable(const ZIniEncrypt& model) {
  const IniLoadResult r = model.last_load();
  return r == IniLoadResult::kLoaded || r == IniLoadResult::kCreated;
}

BOOL SaveRecords(ZIniEncrypt& model) { return SaveStateFile(model, model.file_path()); }

void StampDay(ZIniEncrypt& model) {
  model.SetInt(kAllPopsSection, kDayKey, ToLocalSystemTime(ZTime()).day);
  SaveRecords(model);
}

void AddOne(ZIniEncrypt& model, std::u16string_view section, std::u16string_view key) {
  // Signed 32-bit addition that wraps rather than overflowing.
  const uint32_t v = static_cast<uint32_t>(model.GetInt(section, key, 0)) + 1u;
  model.SetInt(section, key, static_cast<int32_t>(v));
}

}  // namespace

std::u16string CategorySection(int32_t category) { return FormatInt(category); }

bool IsCategorySection(std::u16string_view section, int32_t* category) {
  const int32_t number = ParseDecimalInt(section);
  if (CategorySection(number) != section) return false;
  if (category != nullptr) *category = number;
  return true;
}

BOOL ZIniEncrypt::SetLastShownPop(std::u16string_view section, std::u16string_view pop_name) {
  return SetString(section, kLastShownPopKey, pop_name);
}

bool IsStorablePopName(const char16_t* pop_name) {
  if (pop_name == nullptr) return false;
  const std::u16string_view name(pop_name);
  if (name.size() > kMaxPopNameUnits) return false;
  // The name is storable exactly when its section line comes back from a
  // save and a load as its own: UTF-8 and back, CR to LF, then parsed.
  // Spaces the section line loses, line breaks, an empty name and unpaired
  // surrogates all fail here, and nothing else does. Its "lsp" value may
  // come back trimmed of other white space; that only moves where a later
  // refusal counts "avt".
  std::u16string text = u"[";
  text.append(name);
  text += u"]\r\nk=1\r\n";
  std::string bytes;
  platform::AppendUtf16AsUtf8(text, &bytes);
  std::u16string loaded;
  DecodeIniFileBytes(bytes.data(), bytes.size(), /*cr_to_lf=*/true, &loaded);
  ZIniWrapEx probe;
  return probe.ParseText(std::move(loaded)) && probe.GetString(name, u"k", nullptr) != nullptr;
}

TodayRecordUpdate::TodayRecordUpdate(ZIniEncrypt* model) {
  // One path for the lock and the file, even when the UTC day turns meanwhile.
  const std::u16string path = GetTodayRecordPath();
  lock_ = LockStateFile(path);
  if (lock_ == nullptr) {
    // Without the lock nothing of this sequence may be saved.
    model->set_file_path(path);
    model->MarkLoadFailed();
    return;
  }
  bool fresh = LoadToday(*model, path);
  // A file the model cannot use whole is moved aside, and the day goes on
  // from what was read before the bad line (from nothing for a file over
  // the load limit), rather than losing the records after it or refusing
  // every write until midnight.
  if (IsUnusableLoad(model->last_load()) && SetAsideUnusableFile(path, *model))
    fresh = LoadToday(*model, path);
  if (fresh) StampDay(*model);
}

void OpenTodayRecord(ZIniEncrypt& model) {
  if (!LoadToday(model, GetTodayRecordPath())) return;
  // A new or empty file gets its "day" stamp; under the lock, and only if no
  // other process filled the file in the meantime.
  TodayRecordUpdate update(&model);
}

void ReadTodayRecord(ZIniEncrypt& model) {
  model.set_file_path(GetTodayRecordPath());
  model.Clear();
  model.Load(model.file_path(), 0);
}

int32_t GetCategoryShowCount(const ZIniEncrypt& model, int32_t category) {
  return model.GetInt(CategorySection(category), kShowCountKey, 0);
}

int32_t GetCategoryLastTime(const ZIniEncrypt& model, int32_t category) {
  return model.GetInt(CategorySection(category), kLastTimeKey, 0);
}

int32_t GetPopShowCount(const ZIniEncrypt& model, std::u16string_view pop_name) {
  return model.GetInt(pop_name, kShowCountKey, 0);
}

int32_t GetPopLastTime(const ZIniEncrypt& model, std::u16string_view pop_name) {
  return model.GetInt(pop_name, kLastTimeKey, 0);
}

int32_t GetAllPopsShowCount(const ZIniEncrypt& model) {
  return model.GetInt(kAllPopsSection, kShowCountKey, 0);
}

int32_t GetCategoryBlockCount(const ZIniEncrypt& model, int32_t category) {
  return model.GetInt(CategorySection(category), kBlockedKey, 0);
}

int32_t GetPopBlockCount(const ZIniEncrypt& model, const std::u16string& pop_name) {
  if (pop_name == kNoPopSection) return 0;
  return model.GetInt(pop_name, kBlockedKey, 0);
}

int32_t GetCategoryRefusedCount(const ZIniEncrypt& model, int32_t category) {
  return model.GetInt(CategorySection(category), kRefusedKey, 0);
}

int32_t GetCategoryVc(const ZIniEncrypt& model, int32_t category) {
  return model.GetInt(CategorySection(category), kVcKey, 0);
}

std::u16string GetCategoryLastShownPop(const ZIniEncrypt& model, int32_t category) {
  return model.GetString(CategorySection(category), kLastShownPopKey, kNoPopSection);
}

BOOL RecordLastShownPop(ZIniEncrypt& model, int32_t category, const char16_t* pop_name) {
  if (!IsStorablePopName(pop_name) || !Writable(model)) return 0;
  model.SetLastShownPop(CategorySection(category), pop_name);
  model.SetLastShownPop(kAllPopsSection, pop_name);
  return 1;
}

BOOL RecordShow(ZIniEncrypt& model, int32_t category, const char16_t* pop_name) {
  if (!IsStorablePopName(pop_name) || !Writable(model)) return 0;
  AddOne(model, CategorySection(category), kShowCountKey);
  AddOne(model, pop_name, kShowCountKey);
  AddOne(model, kAllPopsSection, kShowCountKey);
  return SaveRecords(model);
}

BOOL IncrementVc(ZIniEncrypt& model, int32_t category, const char16_t* pop_name) {
  if (!IsStorablePopName(pop_name) || !Writable(model)) return 0;
  AddOne(model, CategorySection(category), kVcKey);
  AddOne(model, pop_name, kVcKey);
  return 1;
}

BOOL RecordDisappear(ZIniEncrypt& model, int32_t category, int32_t vc, const char16_t* pop_name) {
  if (!IsStorablePopName(pop_name)) return 0;
  TodayRecordUpdate update(&model);
  if (!Writable(model)) return 0;
  const int32_t now = static_cast<int32_t>(NowLow32());
  model.SetInt(CategorySection(category), kLastTimeKey, now);
  model.SetInt(pop_name, kLastTimeKey, now);
  model.SetInt(kAllPopsSection, kLastTimeKey, now);
  if (vc != 0 && !IncrementVc(model, category, pop_name)) return 0;
  return SaveRecords(model);
}

BOOL RecordRefusal(ZIniEncrypt& model, int32_t category, int32_t blocking_category,
                   const char16_t* pop_name) {
  if (pop_name != nullptr && !IsStorablePopName(pop_name)) return 0;
  const std::u16string name = pop_name != nullptr ? pop_name : kUnknownPopSection;
  TodayRecordUpdate update(&model);
  if (!Writable(model)) return 0;
  AddOne(model, CategorySection(blocking_category), kBlockedKey);
  std::u16string last = GetCategoryLastShownPop(model, blocking_category);
  // An edited file may hold an "lsp" that cannot name a section (an empty one
  // would write "[]", which ends parsing at the next load and loses the day).
  if (!IsStorablePopName(last.c_str())) last = kNoPopSection;
  // For "null" the count reads 0, so the section "null" always gets 1.
  model.SetInt(last, kBlockedKey,
               static_cast<int32_t>(static_cast<uint32_t>(GetPopBlockCount(model, last)) + 1u));
  AddOne(model, CategorySection(category), kRefusedKey);
  AddOne(model, name, kRefusedKey);
  return SaveRecords(model);
}

}  // namespace popCtrl
