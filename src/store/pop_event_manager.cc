#include "store/pop_event_manager.h"

#include <memory>

#include "platform/env.h"
#include "store/data_paths.h"
#include "store/ini_wrap.h"
#include "store/state_files.h"
#include "support/wide_text.h"
#include "support/ztime.h"

namespace popCtrl {

namespace pf = platform;

namespace {

constexpr char16_t kEventNamePrefix[] = u"{A89A78BE-E1E1-4161-A095-7598BCB12A7C}";

std::u16string ShownPopKey(int32_t category, const char16_t* pop_name) {
  std::u16string key = FormatInt(category);
  key += u'_';
  key += pop_name;
  return key;
}

}  // namespace

ZEvent::~ZEvent() { Reset(); }

void ZEvent::Reset(pf::NamedEventHandle event) {
  if (handle_ != nullptr) pf::CloseNamedEvent(handle_);
  handle_ = event;
}

PopEventManager::~PopEventManager() {
  shown_pops_.clear();
  event_slots_.clear();
  event_name_cache_.clear();
}

std::u16string PopEventManager::FormatEventName(int32_t category) {
  std::u16string name = kEventNamePrefix;
  name += u'_';
  AppendInt(category, &name);
  return name;
}

const std::u16string& PopEventManager::EventName(int32_t category) {
  auto it = event_name_cache_.find(category);
  if (it == event_name_cache_.end())
    it = event_name_cache_.emplace(category, FormatEventName(category)).first;
  return it->second;
}

ZEvent& PopEventManager::Slot(int32_t category) {
  return event_slots_.try_emplace(category).first->second;
}

EventInspection PopEventManager::InspectEvent(int32_t category) {
  EventInspection found;
  // A look that takes no handle and no lock: a process stopped halfway
  // through a create or close of the event must not hold up the check.
  found.state = pf::PeekNamedEvent(EventName(category), &found.announcer);
  if (found.state != pf::EventPeek::kSignalled) return found;
  found.stamp = ReadStamp(category);
  const uint32_t now = NowLow32();
  // No stamp, a clock set back, or the same second: not stale.
  found.stale = found.stamp != 0 && now > found.stamp &&
                (now - found.stamp) / 60 >= kStaleEventSeconds / 60;
  return found;
}

BOOL PopEventManager::IsEventSet(int32_t category) {
  const EventInspection found = InspectEvent(category);
  if (found.state != pf::EventPeek::kSignalled) return 0;
  if (!found.stale) return 1;
  // Withdrawn while a handle of our own keeps the event alive, so that it
  // cannot vanish between the close of the slot's handle and the reset. An
  // event gone meanwhile is not set; a stale announcement that cannot be
  // withdrawn still blocks.
  ZEvent opened;
  opened.Reset(pf::OpenNamedEvent(EventName(category)));
  if (opened.handle() == nullptr) return 0;
  if (pf::PollNamedEvent(opened.handle()) != pf::EventWait::kSignalled) return 0;
  return ResetCategoryEvent(category) ? 0 : 1;
}

BOOL PopEventManager::SignalCategoryEvent(int32_t category) {
  return RenewAndApply(category, /*signal=*/true) ? 1 : 0;
}

BOOL PopEventManager::ResetCategoryEvent(int32_t category) {
  return RenewAndApply(category, /*signal=*/false) ? 1 : 0;
}

bool PopEventManager::RenewAndApply(int32_t category, bool signal) {
  const std::u16string& name = EventName(category);
  ZEvent& slot = Slot(category);
  // The new handle is taken before the old one is closed, so the event
  // lives on in the same file: closing first would remove the file and make
  // it anew each time, which costs more than the rest of the call.
  slot.Reset(pf::CreateNamedEvent(name));
  if (slot.handle() == nullptr) return false;
  const bool applied =
      signal ? pf::SignalNamedEvent(slot.handle()) : pf::ResetNamedEvent(slot.handle());
  if (!applied) return false;  // the slot keeps its handle
  WriteStamp(category, signal);
  return true;
}

uint32_t PopEventManager::ReadStamp(int32_t category) const {
  // A plain read: saves are atomic renames, so no lock is needed.
  ZIniWrapEx record;
  if (!record.Load(GetEventFilePath(), 0)) return 0;
  return static_cast<uint32_t>(record.GetInt(kEventSection, FormatInt(category), 0));
}

void PopEventManager::WriteStamp(int32_t category, bool set) {
  const std::u16string path = GetEventFilePath();
  pf::Env* env = pf::Env::Get();
  // Clearing a record that does not exist does nothing, folder included.
  if (!set) {
    pf::FileInfo info;
    if (env->Stat(path, &info) == pf::Status::kNotFound) return;
  }
  // Two processes that rewrite the file from their own copies would lose one
  // of the changes; the lock spans the load, the change and the save.
  const std::unique_ptr<pf::FileLock> lock = LockStateFile(path);
  if (lock == nullptr) return;

  ZIniWrapEx record;
  bool loaded = record.Load(path, set ? 1 : 0);
  // A record that cannot be read whole is moved aside rather than saved
  // over, and the new one keeps every stamp read before the bad line; a
  // reset where none was read has nothing left to clear.
  if (IsUnusableLoad(record.last_load())) {
    if (!SetAsideUnusableFile(path, record) || (!set && record.empty())) return;
    loaded = record.Load(path, 1);
  }
  if (!loaded) return;
  const int32_t value = set ? static_cast<int32_t>(NowLow32()) : 0;
  record.SetInt(kEventSection, FormatInt(category), value);
  SaveStateFile(record, path);
}

void PopEventManager::AddShownPop(int32_t category, const char16_t* pop_name) {
  if (pop_name == nullptr) return;
  shown_pops_.insert(ShownPopKey(category, pop_name));
}

BOOL PopEventManager::IsPopShown(int32_t category, const char16_t* pop_name) const {
  if (pop_name == nullptr) return 0;
  return shown_pops_.count(ShownPopKey(category, pop_name)) != 0 ? 1 : 0;
}

void PopEventManager::RemoveShownPop(int32_t category, const char16_t* pop_name) {
  if (pop_name == nullptr) return;
  shown_pops_.erase(ShownPopKey(category, pop_name));
}

}  // namespace popCtrl
