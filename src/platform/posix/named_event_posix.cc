// The POSIX named events: create, open, signal, reset, poll, peek and close,
// by the guard protocol of named_event_posix.h, in the session folder or,
// where none can be had, within the process.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/posix/named_event_posix.h"

namespace popCtrl::platform {

namespace {

using named_events::AcquireLocal;
using named_events::DirLookup;
using named_events::DiscardTracked;
using named_events::EscapedFileName;
using named_events::EventTable;
using named_events::HeldByAnotherHandle;
using named_events::IsDeleted;
using named_events::kGuardByte;
using named_events::kHolderByte;
using named_events::Notices;
using named_events::OpenTracked;
using named_events::OtherHolders;
using named_events::ReleaseLocal;
using named_events::Report;
using named_events::SessionDir;
using named_events::SessionDirLocked;
using named_events::SetLock;
using named_events::Table;
using named_events::Unlink;
using named_events::WriteFreshHeader;

// An inode that changes under us means a close or a stale-file removal won
// the race; a few rounds settle it, so more than this means something is wrong.
constexpr int kMaxAttempts = 64;

enum class Identity { kSame, kChanged, kError };

// Whether the name still leads to the file that fd is open on. A closer
// that was the last holder unlinks the file; a description opened just
// before that must not count as a holder of the new one.
Identity NameStillRefersTo(const NamedEvent& e, struct stat* file = nullptr) {
  struct stat by_fd;
  struct stat by_name;
  if (::fstat(e.fd, &by_fd) != 0) return Identity::kError;
  if (file != nullptr) *file = by_fd;
  if (!S_ISREG(by_fd.st_mode)) return Identity::kError;
  if (::fstatat(e.dir->fd, e.file_name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Identity::kChanged : Identity::kError;
  return by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino ? Identity::kSame
                                                                          : Identity::kChanged;
}

// Takes up the file of an event under the guard. Null when there is no such
// event or on failure; *retry when the name moved to another file meanwhile.
NamedEvent* TakeUpFile(EventTable& state, NamedEvent* e, bool create, bool* existed, bool* retry) {
  *retry = false;
  if (SetLock(e->fd, F_WRLCK, kGuardByte, kLockWaitMilliseconds) != LockWait::kHeld) {
    DiscardTracked(state, e);
    return nullptr;
  }
  struct stat file;
  const Identity identity = NameStillRefersTo(*e, &file);
  if (identity != Identity::kSame) {
    DiscardTracked(state, e);
    *retry = identity == Identity::kChanged;
    return nullptr;
  }
  const ByteHolders holders = OtherHolders(e->fd);
  bool ok = holders != ByteHolders::kError;
  if (ok && holders == ByteHolders::kNone) {
    if (create) {
      ok = WriteFreshHeader(e->fd);
    } else {
      // Left behind by a holder that died: nobody holds the event, so it
      // does not exist. Removed under the guard, which every create and
      // open must pass.
      ::unlinkat(e->dir->fd, e->file_name.c_str(), 0);
      ok = false;
    }
  }
  // The holder lock is taken before the guard is released, so a close in
  // between sees this handle.
  if (ok) ok = SetLock(e->fd, F_RDLCK, kHolderByte, 0) == LockWait::kHeld;
  if (!ok) {
    DiscardTracked(state, e);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(state.lock);
    e->dev = file.st_dev;
    e->ino = file.st_ino;
  }
  SetLock(e->fd, F_UNLCK, kGuardByte, 0);
  if (existed != nullptr) *existed = holders == ByteHolders::kOthers;
  return e;
}

NamedEventHandle Acquire(const std::u16string& name, bool create, bool* existed) {
  const std::string file_name = EscapedFileName(name);
  if (file_name.empty()) return nullptr;
  EventTable& state = Table();
  std::shared_ptr<SessionDir> dir;
  Notices notices;
  NamedEvent* local = nullptr;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    DirLookup lookup;
    dir = SessionDirLocked(state, create, &lookup, &notices);
    // No private directory at all: the event lives in this process, so that
    // what the process itself announces still holds for it.
    if (dir == nullptr && (create || !state.local_events.empty())) {
      if (create && !state.local_noticed) {
        state.local_noticed = true;
        notices.push_back(u"[Environment]:Events Are Process-Local! [folder]:" +
                          Utf8ToUtf16(lookup.path) + u" [reason]:" +
                          (lookup.problem.empty() ? u"missing" : lookup.problem));
      }
      local = AcquireLocal(state, file_name, create, existed);
    }
  }
  Report(notices);
  if (dir == nullptr) return local;

  bool looked_again = false;  // the directory was looked up again after a miss
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    int error = 0;
    NamedEvent* e = OpenTracked(state, dir, file_name, create, &error);
    if (e == nullptr) {
      // A create can meet the file's removal between its lookup and its
      // open; an open has simply found no event.
      if (create && error == ENOENT) continue;
      // Unless the directory itself was removed and made anew (a session's
      // /run/user ends at logout and comes back): then the events live in
      // the new one. Checked only on a miss, so a hit costs nothing more.
      if (!create && error == ENOENT && !looked_again && IsDeleted(dir->fd)) {
        looked_again = true;
        notices.clear();  // reported above
        {
          std::lock_guard<std::mutex> hold(state.lock);
          if (state.dir == dir) state.dir.reset();
          DirLookup lookup;
          dir = SessionDirLocked(state, /*create=*/false, &lookup, &notices);
        }
        Report(notices);
        if (dir == nullptr) return nullptr;
        continue;
      }
      return nullptr;
    }
    bool retry = false;
    NamedEvent* taken = TakeUpFile(state, e, create, existed, &retry);
    if (taken != nullptr || !retry) return taken;
  }
  return nullptr;
}

}  // namespace

NamedEventHandle PlatformEnv::CreateNamedEvent(const std::u16string& name, bool* existed) {
  return Acquire(name, /*create=*/true, existed);
}

NamedEventHandle PlatformEnv::OpenNamedEvent(const std::u16string& name) {
  return Acquire(name, /*create=*/false, nullptr);
}

bool PlatformEnv::SignalNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return false;
  if (event->fd < 0) return named_events::WriteLocalState(event, 1);
  return named_events::WriteEventState(event->fd, 1);
}

bool PlatformEnv::ResetNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return false;
  if (event->fd < 0) return named_events::WriteLocalState(event, 0);
  return named_events::WriteEventState(event->fd, 0);
}

EventWait PlatformEnv::PollNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return EventWait::kFailed;
  if (event->fd < 0) return named_events::ReadLocalState(event);
  return named_events::ReadEventState(event->fd);
}

void PlatformEnv::CloseNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return;
  EventTable& state = Table();
  if (event->fd < 0 && event->dir == nullptr) {
    {
      std::lock_guard<std::mutex> hold(state.lock);
      ReleaseLocal(state, event);
    }
    delete event;
    return;
  }
  {
    // A handle renewed by a new one on the same file (a show or a
    // disappearance takes the new one first) needs no guard, no look at the
    // name and no question to the lock table: the other holder is known.
    // Decided and done under the list's lock, so that two such handles
    // closed at once do not each count on the other.
    std::lock_guard<std::mutex> hold(state.lock);
    if (event->fd >= 0 && HeldByAnotherHandle(state, *event)) {
      ::close(event->fd);
      event->fd = -1;
      Unlink(state, event);
      delete event;
      return;
    }
  }
  // The last holder removes the file, under the guard so that no create or
  // open is halfway through taking it up. A handle made invalid by fork has
  // no description left and touches nothing. Without the guard the file
  // stays; with nobody holding it, it is no event.
  if (event->fd >= 0 &&
      SetLock(event->fd, F_WRLCK, kGuardByte, kLockWaitMilliseconds) == LockWait::kHeld &&
      NameStillRefersTo(*event) == Identity::kSame &&
      OtherHolders(event->fd) == ByteHolders::kNone) {
    ::unlinkat(event->dir->fd, event->file_name.c_str(), 0);
  }
  DiscardTracked(state, event);
}

EventPeek PlatformEnv::PeekNamedEvent(const std::u16string& name, EventAnnouncer* announcer) {
  const std::string file_name = EscapedFileName(name);
  if (file_name.empty()) return EventPeek::kAbsent;
  EventTable& table = Table();
  std::shared_ptr<SessionDir> dir;
  Notices notices;
  {
    std::lock_guard<std::mutex> hold(table.lock);
    EventPeek local;
    if (named_events::PeekLocal(table, file_name, announcer, &local)) return local;
    DirLookup lookup;
    dir = SessionDirLocked(table, /*create=*/false, &lookup, &notices);
  }
  Report(notices);
  if (dir == nullptr) return EventPeek::kAbsent;
  // Read-only, no lock taken: nothing here can wait on another process, and
  // closing it can make no event vanish.
  int fd;
  do {
    fd = ::openat(dir->fd, file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return EventPeek::kAbsent;
  // A file nobody holds is what a holder that died left behind: no event.
  // Four calls in all, as few as that check allows: a peek runs for every
  // category a decision looks at.
  const EventPeek result = OtherHolders(fd) == ByteHolders::kOthers
                               ? named_events::ReadPeekedState(fd, announcer)
                               : EventPeek::kAbsent;
  ::close(fd);
  return result;
}

bool PlatformEnv::IsProcessLocalEvent(NamedEventHandle event) {
  return event != nullptr && event->fd < 0 && event->dir == nullptr;
}

}  // namespace popCtrl::platform
