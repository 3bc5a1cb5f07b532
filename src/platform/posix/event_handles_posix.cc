// The live handles of this process's POSIX events, and what a fork does to
// them: a forked child shares its parent's open file descriptions, so the
// list of live handles lets the child's copies be made invalid.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/module_state.h"
#include "platform/posix/named_event_posix.h"

namespace popCtrl::platform::named_events {

namespace {

void BeforeFork() { Table().lock.lock(); }
void AfterForkParent() { Table().lock.unlock(); }

// A forked child shares the parent's descriptions; keeping them would keep
// the parent's events alive after the parent closes them, and a close here
// would remove files the parent still holds. So the child's copies just die,
// and so do its copies of local events, which belong to the parent.
void AfterForkChild() {
  EventTable& table = Table();
  for (NamedEvent* e = table.handles; e != nullptr; e = e->next) {
    if (e->fd >= 0) ::close(e->fd);
    e->fd = -1;
    e->local = nullptr;
  }
  table.local_events.clear();
  table.lock.unlock();
}

}  // namespace

// An unload takes the fork handlers with it: the C library drops those a
// shared module registered.
EventTable::EventTable() { ::pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild); }

void EventTable::Release() {
  std::shared_ptr<SessionDir> dropped;  // closed after the lock is let go
  std::lock_guard<std::mutex> hold(lock);
  dropped.swap(dir);
  std::string().swap(dir_env);
}

EventTable& Table() {
  static ModuleState<EventTable> table;  // never destroyed: handles may close at exit
  return *table;
}

void Link(EventTable& table, NamedEvent* e) {
  e->prev = nullptr;
  e->next = table.handles;
  if (table.handles != nullptr) table.handles->prev = e;
  table.handles = e;
}

void Unlink(EventTable& table, NamedEvent* e) {
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    table.handles = e->next;
  }
  if (e->next != nullptr) e->next->prev = e->prev;
  e->prev = e->next = nullptr;
}

NamedEvent* OpenTracked(EventTable& table, const std::shared_ptr<SessionDir>& dir,
                        const std::string& file_name, bool create, int* error) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  std::lock_guard<std::mutex> hold(table.lock);
  int fd;
  do {
    fd = ::openat(dir->fd, file_name.c_str(), flags, kEventFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  NamedEvent* e = new NamedEvent();
  e->fd = fd;
  e->dir = dir;
  e->file_name = file_name;
  Link(table, e);
  return e;
}

void DiscardTracked(EventTable& table, NamedEvent* e) {
  {
    std::lock_guard<std::mutex> hold(table.lock);
    if (e->fd >= 0) ::close(e->fd);
    e->fd = -1;
    Unlink(table, e);
  }
  delete e;
}

bool HeldByAnotherHandle(const EventTable& table, const NamedEvent& e) {
  if (e.ino == 0) return false;
  for (const NamedEvent* other = table.handles; other != nullptr; other = other->next) {
    if (other != &e && other->fd >= 0 && other->ino != 0 && other->ino == e.ino &&
        other->dev == e.dev)
      return true;
  }
  return false;
}

}  // namespace popCtrl::platform::named_events
