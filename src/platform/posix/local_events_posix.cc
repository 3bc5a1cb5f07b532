// POSIX events of this process alone, where no private session folder can
// be had: the same lifetime and states as events in files, seen by this
// process only, so that what it announces still holds for its own checks.
#include <mutex>
#include <string>

#include "platform/posix/named_event_posix.h"

namespace popCtrl::platform::named_events {

NamedEvent* AcquireLocal(EventTable& table, const std::string& file_name, bool create,
                         bool* existed) {
  auto it = table.local_events.find(file_name);
  if (it == table.local_events.end()) {
    if (!create) return nullptr;
    it = table.local_events.emplace(file_name, LocalEvent()).first;
  }
  if (existed != nullptr) *existed = it->second.holders > 0;
  ++it->second.holders;
  NamedEvent* e = new NamedEvent();
  e->file_name = file_name;
  e->local = &it->second;
  Link(table, e);
  return e;
}

void ReleaseLocal(EventTable& table, NamedEvent* e) {
  if (e->local != nullptr && --e->local->holders == 0) table.local_events.erase(e->file_name);
  e->local = nullptr;
  Unlink(table, e);
}

bool WriteLocalState(NamedEvent* e, char value) {
  EventTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  // A forked child's copy of the parent's local event is gone.
  if (e->local == nullptr) return false;
  e->local->signalled = value != 0;
  return true;
}

EventWait ReadLocalState(const NamedEvent* e) {
  EventTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  if (e->local == nullptr) return EventWait::kFailed;
  return e->local->signalled ? EventWait::kSignalled : EventWait::kNotSignalled;
}

bool PeekLocal(const EventTable& table, const std::string& file_name, EventAnnouncer* announcer,
               EventPeek* peek) {
  auto local = table.local_events.find(file_name);
  if (local == table.local_events.end()) return false;
  if (!local->second.signalled) {
    *peek = EventPeek::kNotSignalled;
    return true;
  }
  if (announcer != nullptr) ThisProcessAsAnnouncer(announcer);
  *peek = EventPeek::kSignalled;
  return true;
}

}  // namespace popCtrl::platform::named_events
