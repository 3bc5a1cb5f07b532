// The daily show records: one scrambled INI file per UTC day, and the names
// of its sections and keys (below).
//
// Every load-change-save of a day file holds the exclusive lock on
// "<file>.lock" for the whole sequence, so processes never lose each other's
// counts; reading alone takes no lock, since saves are atomic renames. The
// lock is waited for while it keeps changing hands, up to
// platform::kLockQueueMilliseconds, but for one holder that keeps it at most
// platform::kLockWaitMilliseconds; past either the write is skipped as a
// failed one. A file that exists but cannot be loaded is never saved over:
// one whose reading stopped early or that is over the load limit is set
// aside as "<file>.bad-<UTC time>" by the next write, which goes on from
// what was read before the line that ended reading (from an empty day for a
// file over the limit, which is not read); one that cannot be read at all
// makes the writing operations return 0 and keeps its records.
#ifndef ZPOPCTRL_STORE_SHOW_RECORDS_H_
#define ZPOPCTRL_STORE_SHOW_RECORDS_H_

#include <zpopctrl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "store/ini_encrypt.h"

namespace popCtrl {

// The sections of a day file: one a category, named CategorySection; one a
// pop, named by the pop name as it is; and kAllPopsSection for all pops. A
// pop named as a category's section, or as kAllPopsSection, shares it. The
// policy files name their sections the same way.

// The category's section name: its decimal text ("%d").
std::u16string CategorySection(int32_t category);
// Whether section is named as CategorySection names a category's section
// (so "7" but not "07" or "+7"); *category (when not null) gets the category.
bool IsCategorySection(std::u16string_view section, int32_t* category = nullptr);
// The totals over all pops.
constexpr char16_t kAllPopsSection[] = u"com";
// Where a refusal counts its pop when it has no name.
constexpr char16_t kUnknownPopSection[] = u"unknown";
// The last shown pop of a category that has shown none; a refusal it blocks
// counts "avt" in the section of this name, always as 1.
constexpr char16_t kNoPopSection[] = u"null";

// The keys. Numbers are written "%d" and read as signed 32-bit numbers,
// absent ones as 0 ("lsp" as kNoPopSection).
// Shows reported today.
constexpr char16_t kShowCountKey[] = u"c";
// The last disappearance: seconds since 1970, the low 32 bits.
constexpr char16_t kLastTimeKey[] = u"lt";
// Of a category and of all pops: the name of the last pop shown.
constexpr char16_t kLastShownPopKey[] = u"lsp";
// Disappearances reported with the vc flag.
constexpr char16_t kVcKey[] = u"vc";
// Refused requests.
constexpr char16_t kRefusedKey[] = u"cns";
// Refusals caused as the blocking category, or by the pop last shown in it.
constexpr char16_t kBlockedKey[] = u"avt";
// Of all pops: the local day of the month when the file was started.
constexpr char16_t kDayKey[] = u"day";

// Pop names longer than this are refused: a day file full of them would
// soon pass the load limit.
constexpr size_t kMaxPopNameUnits = 1024;

// Whether a pop name can name a section of a record file: not null, at most
// kMaxPopNameUnits long, and its section line reading back as its own
// section after a save and a load ("[abc ]" would come back as "abc", a line
// break would end the next load there). Other white space at its ends stays
// in the section; only its "lsp" value comes back trimmed.
bool IsStorablePopName(const char16_t* pop_name);

// Holds the exclusive lock of today's day file and has opened it into the
// model under that lock; the lock is released at destruction. Every write of
// a sequence goes through one of these.
class TodayRecordUpdate {
 public:
  explicit TodayRecordUpdate(ZIniEncrypt* model);
  TodayRecordUpdate(const TodayRecordUpdate&) = delete;
  TodayRecordUpdate& operator=(const TodayRecordUpdate&) = delete;

 private:
  std::unique_ptr<platform::FileLock> lock_;  // null when the lock could not be had
};

// Points the model at today's file and reloads it; a missing file is created
// (with its folders) and, like an empty one, stamped with "day" and saved.
// Takes the day file's lock only for that stamping.
void OpenTodayRecord(ZIniEncrypt& model);

// Points the model at today's file and reads it as it is: nothing is created
// or stamped (for looking, not for deciding).
void ReadTodayRecord(ZIniEncrypt& model);

int32_t GetCategoryShowCount(const ZIniEncrypt& model, int32_t category);
int32_t GetCategoryLastTime(const ZIniEncrypt& model, int32_t category);
// "c" and "lt" of the pop's section (a pop named "com" reads the totals).
int32_t GetPopShowCount(const ZIniEncrypt& model, std::u16string_view pop_name);
int32_t GetPopLastTime(const ZIniEncrypt& model, std::u16string_view pop_name);
// "c" of the totals.
int32_t GetAllPopsShowCount(const ZIniEncrypt& model);
int32_t GetCategoryBlockCount(const ZIniEncrypt& model, int32_t category);
// 0 for the exact text "null"; otherwise "avt" of the pop's section.
int32_t GetPopBlockCount(const ZIniEncrypt& model, const std::u16string& pop_name);
int32_t GetCategoryRefusedCount(const ZIniEncrypt& model, int32_t category);
int32_t GetCategoryVc(const ZIniEncrypt& model, int32_t category);
// "lsp" of the category, or "null".
std::u16string GetCategoryLastShownPop(const ZIniEncrypt& model, int32_t category);

// The writing operations return 0, and write nothing, for a pop name that is
// not storable or when the model's file could not be loaded.

// "lsp" of the category and of "com" := pop name. Does not save.
BOOL RecordLastShownPop(ZIniEncrypt& model, int32_t category, const char16_t* pop_name);
// One more "c" for the category, the pop and "com"; saves. Call it inside a
// TodayRecordUpdate.
BOOL RecordShow(ZIniEncrypt& model, int32_t category, const char16_t* pop_name);
// One more "vc" for the category and the pop. Does not save.
BOOL IncrementVc(ZIniEncrypt& model, int32_t category, const char16_t* pop_name);
// Reopens today's file under its lock, stamps "lt" := now in the category,
// the pop and "com", counts "vc" when vc is non-zero, and saves.
BOOL RecordDisappear(ZIniEncrypt& model, int32_t category, int32_t vc, const char16_t* pop_name);
// Reopens today's file under its lock, counts "avt" for the blocking category
// and its last shown pop and "cns" for the category and the pop ("unknown"
// for a null name), and saves.
BOOL RecordRefusal(ZIniEncrypt& model, int32_t category, int32_t blocking_category,
                   const char16_t* pop_name);

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_SHOW_RECORDS_H_
