// Named events as files in the session's object directory.
//
// Each handle is its own open file description holding a shared OFD lock on
// byte 0 (the holder byte), so the kernel's lock table knows who holds the
// event and drops a holder whose process dies. Create, open and close take an
// exclusive OFD lock on byte 1 (the guard byte) while they ask F_OFD_GETLK
// whether another description holds byte 0 and act on the answer. The state
// is one byte of the file's header.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/named_event.h"

namespace popCtrl::platform {

namespace {

constexpr off_t kHolderByte = 0;     // shared lock: one per handle
constexpr off_t kGuardByte = 1;      // exclusive lock: create, open, close
constexpr off_t kStateOffset = 5;    // 0 non-signalled, 1 signalled
constexpr mode_t kEventFileMode = S_ISVTX | S_IRUSR | S_IWUSR;  // 01600: cleaners skip it
constexpr size_t kMaxFileName = 255;
// An inode that changes under us means a close or a stale-file removal won
// the race; a few rounds settle it, so more than this means something is wrong.
constexpr int kMaxAttempts = 64;
// "ZPEV", version 1, state non-signalled, padding.
constexpr char kFreshHeader[8] = {'Z', 'P', 'E', 'V', 1, 0, 0, 0};

struct SessionDir {
  explicit SessionDir(int dir_fd) : fd(dir_fd) {}
  ~SessionDir() { ::close(fd); }
  SessionDir(const SessionDir&) = delete;
  SessionDir& operator=(const SessionDir&) = delete;
  int fd;  // O_DIRECTORY descriptor, checked for owner and mode
};

}  // namespace

struct NamedEvent {
  int fd = -1;                      // own open file description; -1 once invalid
  std::shared_ptr<SessionDir> dir;  // where the file lives
  std::string file_name;            // escaped event name
  NamedEvent* prev = nullptr;       // links of the list of live handles
  NamedEvent* next = nullptr;
};

namespace {

// The live handles and the cached directory. One mutex guards both and is
// held across fork(), so a child never inherits it locked.
struct State {
  std::mutex lock;
  NamedEvent* handles = nullptr;      // head of the list of live handles
  bool dir_from_env = false;          // what the cached directory was chosen by
  std::string dir_env;                // $ZPOPCTRL_SESSION_DIR it was chosen by
  std::shared_ptr<SessionDir> dir;    // null until a usable one is found
};

void BeforeFork();
void AfterForkParent();
void AfterForkChild();

State& GetState() {
  static State* state = [] {
    State* s = new State();  // never destroyed: handles may close at exit
    ::pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);
    return s;
  }();
  return *state;
}

void BeforeFork() { GetState().lock.lock(); }
void AfterForkParent() { GetState().lock.unlock(); }

// A forked child shares the parent's descriptions; keeping them would keep
// the parent's events alive after the parent closes them, and a close here
// would remove files the parent still holds. So the child's copies just die.
void AfterForkChild() {
  State& state = GetState();
  for (NamedEvent* e = state.handles; e != nullptr; e = e->next) {
    if (e->fd >= 0) ::close(e->fd);
    e->fd = -1;
  }
  state.lock.unlock();
}

void Link(State& state, NamedEvent* e) {
  e->prev = nullptr;
  e->next = state.handles;
  if (state.handles != nullptr) state.handles->prev = e;
  state.handles = e;
}

void Unlink(State& state, NamedEvent* e) {
  if (e->prev != nullptr) e->prev->next = e->next;
  else state.handles = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  e->prev = e->next = nullptr;
}

int OpenDirAt(int base, const char* path) {
  int fd;
  do {
    fd = ::openat(base, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens base/path as the object directory, creating it 0700 when asked; -1
// unless it is a directory of this user that group and others cannot enter.
int OpenPrivateDir(int base, const char* path, bool create) {
  int fd = OpenDirAt(base, path);
  if (fd < 0 && errno == ENOENT && create) {
    const bool made = ::mkdirat(base, path, 0700) == 0;
    if (!made && errno != EEXIST) return -1;
    fd = OpenDirAt(base, path);
    // The umask may have taken the owner's bits; a folder we made is ours to
    // set right.
    if (made && fd >= 0) ::fchmod(fd, 0700);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenDefaultDir(bool create) {
  const std::string uid = std::to_string(::geteuid());
  const std::string run = "/run/user/" + uid;
  const int run_fd = OpenDirAt(AT_FDCWD, run.c_str());
  if (run_fd >= 0) {
    struct stat st;
    const bool usable = ::fstat(run_fd, &st) == 0 && st.st_uid == ::geteuid() &&
                        (st.st_mode & 07777) == 0700;
    if (usable) {
      const int fd = OpenPrivateDir(run_fd, "zpopctrl", create);
      ::close(run_fd);
      return fd;
    }
    ::close(run_fd);
  }
  return OpenPrivateDir(AT_FDCWD, ("/tmp/zpopctrl-" + uid).c_str(), create);
}

bool IsDeleted(int dir_fd) {
  struct stat st;
  return ::fstat(dir_fd, &st) != 0 || st.st_nlink == 0;
}

// The object directory for the environment in force; null when none is
// usable. Caller holds state.lock.
std::shared_ptr<SessionDir> SessionDirLocked(State& state, bool create) {
  const char* env = ::getenv("ZPOPCTRL_SESSION_DIR");
  const bool from_env = env != nullptr && env[0] != '\0';
  if (state.dir != nullptr &&
      (state.dir_from_env != from_env || (from_env && state.dir_env != env))) {
    state.dir.reset();
  }
  // A directory removed under us (a session's /run/user ends at logout) must
  // not take new events that nobody else can see. Only creates look: the
  // opens stay at one failed call.
  if (state.dir != nullptr && create && IsDeleted(state.dir->fd)) state.dir.reset();
  if (state.dir == nullptr) {
    const int fd = from_env ? OpenPrivateDir(AT_FDCWD, env, create) : OpenDefaultDir(create);
    if (fd < 0) return nullptr;
    state.dir = std::make_shared<SessionDir>(fd);
    state.dir_from_env = from_env;
    state.dir_env = from_env ? env : "";
  }
  return state.dir;
}

bool IsPlainUnit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'{' || c == u'}' || c == u'_' || c == u'.' || c == u'-';
}

// Empty when the name cannot be a file name.
std::string EscapedFileName(const std::u16string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    // A leading '.' would make "." and ".." and hidden files.
    if (IsPlainUnit(c) && !(i == 0 && c == u'.')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    }
  }
  if (out.size() > kMaxFileName) out.clear();
  return out;
}

bool SetLock(int fd, short type, off_t byte, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  const int cmd = wait ? F_OFD_SETLKW : F_OFD_SETLK;
  while (::fcntl(fd, cmd, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

enum class Holders { kNone, kOthers, kError };

// F_OFD_GETLK passes over the caller's own description and reports any
// other one, in this process or another.
Holders OtherHolders(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kHolderByte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return Holders::kError;
  return fl.l_type == F_UNLCK ? Holders::kNone : Holders::kOthers;
}

enum class Identity { kSame, kChanged, kError };

// Whether the name still leads to the file that fd is open on. A closer
// that was the last holder unlinks the file; a description opened just
// before that must not count as a holder of the new one.
Identity NameStillRefersTo(const NamedEvent& e) {
  struct stat by_fd;
  struct stat by_name;
  if (::fstat(e.fd, &by_fd) != 0) return Identity::kError;
  if (!S_ISREG(by_fd.st_mode)) return Identity::kError;
  if (::fstatat(e.dir->fd, e.file_name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Identity::kChanged : Identity::kError;
  return by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino ? Identity::kSame
                                                                          : Identity::kChanged;
}

// Opens the file into a new handle on the live list; null with *error set on
// failure. The descriptor is opened under the list's lock so that no fork can
// copy it untracked.
NamedEvent* OpenTracked(State& state, const std::shared_ptr<SessionDir>& dir,
                        const std::string& file_name, bool create, int* error) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  std::lock_guard<std::mutex> hold(state.lock);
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
  Link(state, e);
  return e;
}

// Closes the descriptor (dropping its locks) and frees the handle.
void DiscardTracked(State& state, NamedEvent* e) {
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (e->fd >= 0) ::close(e->fd);
    e->fd = -1;
    Unlink(state, e);
  }
  delete e;
}

bool WriteFreshHeader(int fd) {
  if (::fchmod(fd, kEventFileMode) != 0) return false;
  int truncated;
  do {
    truncated = ::ftruncate(fd, 0);
  } while (truncated != 0 && errno == EINTR);
  if (truncated != 0) return false;
  ssize_t w;
  do {
    w = ::pwrite(fd, kFreshHeader, sizeof kFreshHeader, 0);
  } while (w < 0 && errno == EINTR);
  return w == static_cast<ssize_t>(sizeof kFreshHeader);
}

NamedEventHandle Acquire(const std::u16string& name, bool create, bool* existed) {
  const std::string file_name = EscapedFileName(name);
  if (file_name.empty()) return nullptr;
  State& state = GetState();
  std::shared_ptr<SessionDir> dir;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    dir = SessionDirLocked(state, create);
  }
  if (dir == nullptr) return nullptr;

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
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.dir == dir) state.dir.reset();
        dir = SessionDirLocked(state, /*create=*/false);
        if (dir == nullptr) return nullptr;
        continue;
      }
      return nullptr;
    }
    if (!SetLock(e->fd, F_WRLCK, kGuardByte, /*wait=*/true)) {
      DiscardTracked(state, e);
      return nullptr;
    }
    const Identity identity = NameStillRefersTo(*e);
    if (identity != Identity::kSame) {
      DiscardTracked(state, e);
      if (identity == Identity::kChanged) continue;
      return nullptr;
    }
    const Holders holders = OtherHolders(e->fd);
    bool ok = holders != Holders::kError;
    if (ok && holders == Holders::kNone) {
      if (create) {
        ok = WriteFreshHeader(e->fd);
      } else {
        // Left behind by a holder that died: nobody holds the event, so it
        // does not exist. Removed under the guard, which every create and
        // open must pass.
        ::unlinkat(dir->fd, file_name.c_str(), 0);
        ok = false;
      }
    }
    // The holder lock is taken before the guard is released, so a close in
    // between sees this handle.
    if (ok) ok = SetLock(e->fd, F_RDLCK, kHolderByte, /*wait=*/false);
    if (!ok) {
      DiscardTracked(state, e);
      return nullptr;
    }
    SetLock(e->fd, F_UNLCK, kGuardByte, /*wait=*/false);
    if (existed != nullptr) *existed = holders == Holders::kOthers;
    return e;
  }
  return nullptr;
}

bool WriteState(NamedEventHandle event, char value) {
  if (event == nullptr || event->fd < 0) return false;
  ssize_t w;
  do {
    w = ::pwrite(event->fd, &value, 1, kStateOffset);
  } while (w < 0 && errno == EINTR);
  return w == 1;
}

}  // namespace

NamedEventHandle CreateNamedEvent(const std::u16string& name, bool* existed) {
  return Acquire(name, /*create=*/true, existed);
}

NamedEventHandle OpenNamedEvent(const std::u16string& name) {
  return Acquire(name, /*create=*/false, nullptr);
}

bool SignalNamedEvent(NamedEventHandle event) { return WriteState(event, 1); }

bool ResetNamedEvent(NamedEventHandle event) { return WriteState(event, 0); }

EventWait PollNamedEvent(NamedEventHandle event) {
  if (event == nullptr || event->fd < 0) return EventWait::kFailed;
  char value = 0;
  ssize_t r;
  do {
    r = ::pread(event->fd, &value, 1, kStateOffset);
  } while (r < 0 && errno == EINTR);
  if (r != 1) return EventWait::kFailed;
  return value != 0 ? EventWait::kSignalled : EventWait::kNotSignalled;
}

void CloseNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return;
  State& state = GetState();
  // The last holder removes the file, under the guard so that no create or
  // open is halfway through taking it up. A handle made invalid by fork has
  // no description left and touches nothing.
  if (event->fd >= 0 && SetLock(event->fd, F_WRLCK, kGuardByte, /*wait=*/true) &&
      NameStillRefersTo(*event) == Identity::kSame &&
      OtherHolders(event->fd) == Holders::kNone) {
    ::unlinkat(event->dir->fd, event->file_name.c_str(), 0);
  }
  DiscardTracked(state, event);
}

}  // namespace popCtrl::platform
