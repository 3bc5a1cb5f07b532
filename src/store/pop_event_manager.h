// The cross-process announcement that a pop of a category is on screen.
//
// For every category there is one named event, "{A89A78BE-E1E1-4161-A095-
// 7598BCB12A7C}_<category>", shared by all processes of the user's session.
// The process that shows a pop sets the event and keeps a handle on it; the
// same manager resets it when the pop disappears. Each set is also stamped in
// pcevt.dat (section "evt", key the category, value the time's low 32 bits,
// 0 after a reset), and whoever finds an announcement 1800 seconds old or
// older withdraws it, since a process may never report the disappearance.
//
// Not thread-safe: the owning pop-control object serialises every call under
// its lock. Between processes the events and the lock file beside pcevt.dat
// are the synchronisation.
#ifndef ZPOPCTRL_STORE_POP_EVENT_MANAGER_H_
#define ZPOPCTRL_STORE_POP_EVENT_MANAGER_H_

#include <zpopctrl/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/named_event.h"

namespace popCtrl {

// An announcement this old (seconds since its stamp) is withdrawn.
constexpr uint32_t kStaleEventSeconds = 1800;

// The section of pcevt.dat that holds the stamps: one key a category, its
// decimal text, whose value is the time of the category's last set (low 32
// bits, "%d") or 0 after its reset.
constexpr char16_t kEventSection[] = u"evt";

// The holder of one event handle; it closes the handle when destroyed. Not
// copyable, so each handle has exactly one holder.
class ZEvent {
 public:
  ZEvent() = default;
  ZEvent(const ZEvent&) = delete;
  ZEvent& operator=(const ZEvent&) = delete;
  virtual ~ZEvent();

  platform::NamedEventHandle handle() const { return handle_; }
  // Closes the held handle, if any, and holds event instead (may be null;
  // never the held handle itself).
  void Reset(platform::NamedEventHandle event = nullptr);

 private:
  platform::NamedEventHandle handle_ = nullptr;  // owned; null when none
};

// What a look at a category's announcement found, without changing it.
struct EventInspection {
  platform::EventPeek state = platform::EventPeek::kAbsent;
  platform::EventAnnouncer announcer;  // who signalled it, when it is signalled
  uint32_t stamp = 0;                  // its time in pcevt.dat (read only when signalled); 0: none
  bool stale = false;                  // signalled, and the stamp is kStaleEventSeconds old or older
  // What IsEventSet answers, given that it withdraws a stale announcement.
  bool set() const { return state == platform::EventPeek::kSignalled && !stale; }
};

class PopEventManager {
 public:
  PopEventManager() = default;
  PopEventManager(const PopEventManager&) = delete;
  PopEventManager& operator=(const PopEventManager&) = delete;
  // Forgets the shown pops, then closes every held handle.
  ~PopEventManager();

  // "{A89A78BE-E1E1-4161-A095-7598BCB12A7C}_<category>".
  static std::u16string FormatEventName(int32_t category);

  // Non-zero while some process announces the category. Reads pcevt.dat only
  // for an event found signalled; withdraws a stale announcement (and then
  // holds a handle on the reset event) and reports it as not set, unless the
  // withdrawal fails. Never waits on another process, except to withdraw a
  // stale announcement (a write, bounded as every lock is).
  BOOL IsEventSet(int32_t category);
  // What IsEventSet looks at, without withdrawing anything or taking a
  // handle: nothing is written.
  EventInspection InspectEvent(int32_t category);
  // Creates or opens the category's event, keeps the handle and sets it;
  // non-zero on success, and then the time is stamped in pcevt.dat.
  BOOL SignalCategoryEvent(int32_t category);
  // The same with a reset; on success the stamp becomes 0.
  BOOL ResetCategoryEvent(int32_t category);

  // The shown pops of this manager, keyed "%d_%s" and compared unit by unit
  // (case-sensitive). A null pop name is never shown.
  void AddShownPop(int32_t category, const char16_t* pop_name);
  BOOL IsPopShown(int32_t category, const char16_t* pop_name) const;
  void RemoveShownPop(int32_t category, const char16_t* pop_name);

 private:
  const std::u16string& EventName(int32_t category);
  ZEvent& Slot(int32_t category);
  // Creates or opens the event into the slot, closing the handle it held
  // (after the new one is taken), and sets or resets it.
  bool RenewAndApply(int32_t category, bool signal);
  // The category's stamp in pcevt.dat; 0 when there is none.
  uint32_t ReadStamp(int32_t category) const;
  // Load, change one key, save: all under the lock file beside pcevt.dat.
  void WriteStamp(int32_t category, bool set);

  std::map<int32_t, std::u16string> event_name_cache_;  // category -> event name
  std::map<int32_t, ZEvent> event_slots_;               // category -> own handle
  std::set<std::u16string> shown_pops_;                 // "%d_%s" of announced pops
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_POP_EVENT_MANAGER_H_
