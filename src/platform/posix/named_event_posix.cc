// Named events as files in the session's object directory.
//
// Each handle is its own open file description holding a shared OFD lock on
// byte 0 (the holder byte), so the kernel's lock table knows who holds the
// event and drops a holder whose process dies. Create, open and close take an
// exclusive OFD lock on byte 1 (the guard byte) while they ask F_OFD_GETLK
// whether another description holds byte 0 and act on the answer. The state
// is one byte of the file's header.
//
// The guard is waited for only so long: a process stopped while holding it
// must not stall the others. A create or an open that cannot have it fails;
// a close that cannot have it leaves the file behind, which then reads as an
// event nobody holds. A peek takes no lock at all: it reads who holds the
// holder byte and the state as they are.
//
// Where no private directory can be had, events live in a table of this
// process instead: the same lifetime and states, seen by this process alone.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/module_state.h"
#include "platform/notice.h"
#include "platform/portable/utf.h"
#include "platform/posix/posix_env.h"
#include "platform/posix/posix_io.h"
#include "platform/testing.h"

namespace popCtrl::platform {

namespace {

constexpr off_t kHolderByte = 0;     // shared lock: one per handle
constexpr off_t kGuardByte = 1;      // exclusive lock: create, open, close
constexpr off_t kStateOffset = 5;    // 0 non-signalled, 1 signalled
// After the header: the pid of the last signaller (4 bytes, little-endian)
// and its program's file name, NUL-padded. Written with each signal, for
// whoever looks into an event; nothing depends on it.
constexpr off_t kAnnouncerOffset = 8;
constexpr size_t kAnnouncerBytes = 64;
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

// An event of this process alone, used where no private directory exists.
struct LocalEvent {
  int holders = 0;         // open handles
  bool signalled = false;  // the manual-reset state
};

// This process's announcer record.
std::string AnnouncerRecord() {
  static const std::string program = [] {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    const std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }();
  std::string record(kAnnouncerBytes, '\0');
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  for (int i = 0; i < 4; ++i) record[i] = static_cast<char>(pid >> (8 * i));
  record.replace(4, std::min(program.size(), kAnnouncerBytes - 5), program, 0,
                 std::min(program.size(), kAnnouncerBytes - 5));
  return record;
}

void ParseAnnouncer(const char* record, EventAnnouncer* out) {
  out->pid = 0;
  for (int i = 0; i < 4; ++i) out->pid |= static_cast<uint32_t>(static_cast<unsigned char>(record[i])) << (8 * i);
  out->program.assign(record + 4, ::strnlen(record + 4, kAnnouncerBytes - 4));
}

}  // namespace

struct NamedEvent {
  int fd = -1;                      // own open file description; -1 once invalid or local
  std::shared_ptr<SessionDir> dir;  // where the file lives
  std::string file_name;            // escaped event name
  LocalEvent* local = nullptr;      // the process-local event instead of a file; null otherwise
  dev_t dev = 0;                    // the file's device and inode, once its holder byte is
  ino_t ino = 0;                    // held (0: not yet); under State::lock
  NamedEvent* prev = nullptr;       // links of the list of live handles
  NamedEvent* next = nullptr;
};

namespace {

// The live handles, the process-local events and the cached directory. One
// mutex guards them all and is held across fork(), so a child never
// inherits it locked.
struct State {
  std::mutex lock;
  NamedEvent* handles = nullptr;                   // head of the list of live handles
  std::map<std::string, LocalEvent> local_events;  // by file name; only while held
  bool local_noticed = false;                      // the notice of local events was given
  std::string dir_env;  // $ZPOPCTRL_SESSION_DIR the cached directory was chosen by; empty: none
  std::shared_ptr<SessionDir> dir;                 // null until a usable one is found

  State();
  // At unload: the cached directory is closed (once no handle holds it).
  // Live handles and their events stay as they are: they belong to objects
  // a host has not released.
  void Release() {
    std::shared_ptr<SessionDir> dropped;  // closed after the lock is let go
    std::lock_guard<std::mutex> hold(lock);
    dropped.swap(dir);
    std::string().swap(dir_env);
  }
};

void BeforeFork();
void AfterForkParent();
void AfterForkChild();

// An unload takes the fork handlers with it: the C library drops those a
// shared module registered.
State::State() { ::pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild); }

State& GetState() {
  static ModuleState<State> state;  // never destroyed: handles may close at exit
  return *state;
}

void BeforeFork() { GetState().lock.lock(); }
void AfterForkParent() { GetState().lock.unlock(); }

// A forked child shares the parent's descriptions; keeping them would keep
// the parent's events alive after the parent closes them, and a close here
// would remove files the parent still holds. So the child's copies just die,
// and so do its copies of local events, which belong to the parent.
void AfterForkChild() {
  State& state = GetState();
  for (NamedEvent* e = state.handles; e != nullptr; e = e->next) {
    if (e->fd >= 0) ::close(e->fd);
    e->fd = -1;
    e->local = nullptr;
  }
  state.local_events.clear();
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

std::u16string Text(const std::string& s) { return Utf8ToUtf16(s); }

std::u16string OctalMode(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return Text(buf);
}

// Why the directory could not be opened (errno of OpenDirAt).
std::u16string OpenDirProblem(int error) {
  if (error == ELOOP || error == ENOTDIR) return u"a symbolic link or not a folder";
  return Text(std::strerror(error));
}

// What keeps a directory from being the object directory; empty when it can
// be (a wider mode of the user's own directory is put right by the caller).
std::u16string DirectoryProblem(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return u"not a folder";
  if (st.st_uid != ::geteuid())
    return u"owned by uid " + Text(std::to_string(st.st_uid)) + u", not by this user";
  return std::u16string();
}

// The result of looking for the object directory.
struct DirLookup {
  int fd = -1;                  // usable directory, or -1
  std::string path;             // where it was looked for
  std::u16string problem;       // why it cannot be used (fd -1 and it exists)
  bool missing = false;         // nothing there (and not created)
  std::u16string made_private;  // the old mode, when a wider one was set to 0700
};

// Opens base/path as the object directory, creating it 0700 when asked. A
// directory of this user that is open to group or others is set to 0700,
// since events in it would be open to them too; anything else not private
// is refused.
void OpenPrivateDir(int base, const char* path, bool create, DirLookup* out) {
  int fd = OpenDirAt(base, path);
  if (fd < 0 && errno == ENOENT && create) {
    const bool made = ::mkdirat(base, path, 0700) == 0;
    if (!made && errno != EEXIST) {
      out->problem = u"cannot be created: " + Text(std::strerror(errno));
      return;
    }
    fd = OpenDirAt(base, path);
    // The umask may have taken the owner's bits; a folder we made is ours to
    // set right.
    if (made && fd >= 0) ::fchmod(fd, 0700);
  }
  if (fd < 0) {
    if (errno == ENOENT) {
      out->missing = true;
    } else {
      out->problem = OpenDirProblem(errno);
    }
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    out->problem = Text(std::strerror(errno));
    ::close(fd);
    return;
  }
  out->problem = DirectoryProblem(st);
  if (out->problem.empty() && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    if (::fchmod(fd, 0700) == 0) {
      out->made_private = OctalMode(st.st_mode);
    } else {
      out->problem = u"mode " + OctalMode(st.st_mode) + u" cannot be set to 0700";
    }
  }
  if (!out->problem.empty()) {
    ::close(fd);
    return;
  }
  out->fd = fd;
}

// Where the default directory is: /run/user/<uid>/zpopctrl when the user's
// runtime folder is there and private, else /tmp/zpopctrl-<uid>. *base gets
// an open descriptor of the runtime folder (to close) or AT_FDCWD.
std::string DefaultDirPath(int* base, std::string* shown) {
  const std::string uid = std::to_string(::geteuid());
  const std::string run = "/run/user/" + uid;
  const int run_fd = OpenDirAt(AT_FDCWD, run.c_str());
  if (run_fd >= 0) {
    struct stat st;
    if (::fstat(run_fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700) {
      *base = run_fd;
      *shown = run + "/zpopctrl";
      return "zpopctrl";
    }
    ::close(run_fd);
  }
  *base = AT_FDCWD;
  *shown = "/tmp/zpopctrl-" + uid;
  return *shown;
}

// $ZPOPCTRL_SESSION_DIR as it counts: empty when unset or relative (see
// FolderFromVariable; *notice as there). Read from the process's own
// environment, which its children inherit, whatever Env is installed.
std::string SessionDirVariable(std::u16string* notice = nullptr) {
  const char* value = ::getenv(kSessionDirVariable);
  return Utf16ToUtf8(
      FolderFromVariable(kSessionDirVariable, Text(value != nullptr ? value : ""), notice));
}

void LookUpDir(const std::string& env, bool create, DirLookup* out) {
  if (!env.empty()) {
    out->path = env;
    OpenPrivateDir(AT_FDCWD, env.c_str(), create, out);
    return;
  }
  int base = AT_FDCWD;
  const std::string relative = DefaultDirPath(&base, &out->path);
  OpenPrivateDir(base, relative.c_str(), create, out);
  if (base != AT_FDCWD) ::close(base);
}

bool IsDeleted(int dir_fd) {
  struct stat st;
  return ::fstat(dir_fd, &st) != 0 || st.st_nlink == 0;
}

// Notices found under the state's lock, given once it is released.
using Notices = std::vector<std::u16string>;

void Report(const Notices& notices) {
  for (const std::u16string& text : notices) ReportNotice(text);
}

// The object directory for the environment in force; null when none is
// usable (then *lookup says why). Caller holds state.lock.
std::shared_ptr<SessionDir> SessionDirLocked(State& state, bool create, DirLookup* lookup,
                                             Notices* notices) {
  std::u16string ignored;
  const std::string env = SessionDirVariable(&ignored);
  if (!ignored.empty()) notices->push_back(ignored);
  if (state.dir != nullptr && state.dir_env != env) state.dir.reset();
  // A directory removed under us (a session's /run/user ends at logout) must
  // not take new events that nobody else can see. Only creates look: the
  // opens stay at one failed call.
  if (state.dir != nullptr && create && IsDeleted(state.dir->fd)) state.dir.reset();
  if (state.dir == nullptr) {
    LookUpDir(env, create, lookup);
    if (!lookup->made_private.empty()) {
      notices->push_back(u"[Environment]:Session Folder Made Private! [folder]:" +
                         Text(lookup->path) + u" [old_mode]:" + lookup->made_private +
                         u" [new_mode]:0700");
    }
    if (lookup->fd < 0) return nullptr;
    state.dir = std::make_shared<SessionDir>(lookup->fd);
    state.dir_env = env;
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

// Takes (or drops, with F_UNLCK) an OFD lock on one byte, waiting at most
// bound_ms for another holder; 0 tries once.
LockWait SetLock(int fd, short type, off_t byte, uint32_t bound_ms) {
  LockWaitPacer pacer;
  return WaitForLock([=] { return LockAttemptOf(TryOfdByteLock(fd, type, byte)); }, pacer,
                     bound_ms);
}

using Holders = ByteHolders;

// The other holders of the event: every handle's description but the caller's.
Holders OtherHolders(int fd) { return OfdByteHolders(fd, kHolderByte); }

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

// A handle on the process-local event of that name: created non-signalled
// when create is set and nobody holds it; null for an open of an event this
// process does not hold. Caller holds state.lock.
NamedEvent* AcquireLocal(State& state, const std::string& file_name, bool create, bool* existed) {
  auto it = state.local_events.find(file_name);
  if (it == state.local_events.end()) {
    if (!create) return nullptr;
    it = state.local_events.emplace(file_name, LocalEvent()).first;
  }
  if (existed != nullptr) *existed = it->second.holders > 0;
  ++it->second.holders;
  NamedEvent* e = new NamedEvent();
  e->file_name = file_name;
  e->local = &it->second;
  Link(state, e);
  return e;
}

void ReleaseLocal(State& state, NamedEvent* e) {
  if (e->local != nullptr && --e->local->holders == 0) state.local_events.erase(e->file_name);
  e->local = nullptr;
  Unlink(state, e);
}

// Takes up the file of an event under the guard. Null when there is no such
// event or on failure; *retry when the name moved to another file meanwhile.
NamedEvent* TakeUpFile(State& state, NamedEvent* e, bool create, bool* existed, bool* retry) {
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
  const Holders holders = OtherHolders(e->fd);
  bool ok = holders != Holders::kError;
  if (ok && holders == Holders::kNone) {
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
  if (existed != nullptr) *existed = holders == Holders::kOthers;
  return e;
}

NamedEventHandle Acquire(const std::u16string& name, bool create, bool* existed) {
  const std::string file_name = EscapedFileName(name);
  if (file_name.empty()) return nullptr;
  State& state = GetState();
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
                          Text(lookup.path) + u" [reason]:" +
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

bool WriteState(NamedEventHandle event, char value) {
  if (event == nullptr) return false;
  if (event->fd < 0) {
    State& state = GetState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (event->local == nullptr) return false;
    event->local->signalled = value != 0;
    return true;
  }
  ssize_t w;
  if (value != 0) {
    // Before the state, so that a peek that sees it signalled sees who did.
    const std::string record = AnnouncerRecord();
    do {
      w = ::pwrite(event->fd, record.data(), record.size(), kAnnouncerOffset);
    } while (w < 0 && errno == EINTR);
  }
  do {
    w = ::pwrite(event->fd, &value, 1, kStateOffset);
  } while (w < 0 && errno == EINTR);
  return w == 1;
}

}  // namespace

NamedEventHandle PosixEnv::CreateNamedEvent(const std::u16string& name, bool* existed) {
  return Acquire(name, /*create=*/true, existed);
}

NamedEventHandle PosixEnv::OpenNamedEvent(const std::u16string& name) {
  return Acquire(name, /*create=*/false, nullptr);
}

bool PosixEnv::SignalNamedEvent(NamedEventHandle event) { return WriteState(event, 1); }

bool PosixEnv::ResetNamedEvent(NamedEventHandle event) { return WriteState(event, 0); }

EventWait PosixEnv::PollNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return EventWait::kFailed;
  if (event->fd < 0) {
    State& state = GetState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (event->local == nullptr) return EventWait::kFailed;
    return event->local->signalled ? EventWait::kSignalled : EventWait::kNotSignalled;
  }
  char value = 0;
  ssize_t r;
  do {
    r = ::pread(event->fd, &value, 1, kStateOffset);
  } while (r < 0 && errno == EINTR);
  if (r != 1) return EventWait::kFailed;
  return value != 0 ? EventWait::kSignalled : EventWait::kNotSignalled;
}

// Whether another live handle of this process is on the file of e (taken
// up, so holding its holder byte): then e is not the last holder, and its
// close removes nothing. Caller holds state.lock.
bool HeldByAnotherHandle(const State& state, const NamedEvent& e) {
  if (e.ino == 0) return false;
  for (const NamedEvent* other = state.handles; other != nullptr; other = other->next) {
    if (other != &e && other->fd >= 0 && other->ino != 0 && other->ino == e.ino &&
        other->dev == e.dev)
      return true;
  }
  return false;
}

void PosixEnv::CloseNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return;
  State& state = GetState();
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
      OtherHolders(event->fd) == Holders::kNone) {
    ::unlinkat(event->dir->fd, event->file_name.c_str(), 0);
  }
  DiscardTracked(state, event);
}

EventPeek PosixEnv::PeekNamedEvent(const std::u16string& name, EventAnnouncer* announcer) {
  const std::string file_name = EscapedFileName(name);
  if (file_name.empty()) return EventPeek::kAbsent;
  State& state = GetState();
  std::shared_ptr<SessionDir> dir;
  Notices notices;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    auto local = state.local_events.find(file_name);
    if (local != state.local_events.end()) {
      if (!local->second.signalled) return EventPeek::kNotSignalled;
      if (announcer != nullptr) ParseAnnouncer(AnnouncerRecord().data(), announcer);
      return EventPeek::kSignalled;
    }
    DirLookup lookup;
    dir = SessionDirLocked(state, /*create=*/false, &lookup, &notices);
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
  EventPeek result = EventPeek::kAbsent;
  // A file nobody holds is what a holder that died left behind: no event.
  // Four calls in all, as few as that check allows: a peek runs for every
  // category a decision looks at.
  if (OtherHolders(fd) == Holders::kOthers) {
    char head[kAnnouncerOffset + kAnnouncerBytes] = {};
    ssize_t r;
    do {
      r = ::pread(fd, head, sizeof head, 0);
    } while (r < 0 && errno == EINTR);
    // What is not a regular file (a folder, a pipe) cannot be read so, and
    // is no event either.
    if (r >= 0 || (errno != EISDIR && errno != ESPIPE)) {
      result = r > kStateOffset && head[kStateOffset] != 0 ? EventPeek::kSignalled
                                                           : EventPeek::kNotSignalled;
    }
    if (result == EventPeek::kSignalled && announcer != nullptr)
      ParseAnnouncer(head + kAnnouncerOffset, announcer);
  }
  ::close(fd);
  return result;
}

bool PosixEnv::IsProcessLocalEvent(NamedEventHandle event) {
  return event != nullptr && event->fd < 0 && event->dir == nullptr;
}

SessionFolderReport PosixEnv::InspectSessionFolder() {
  SessionFolderReport report;
  const std::string env = SessionDirVariable();
  int base = AT_FDCWD;
  std::string relative;
  if (!env.empty()) {
    report.path = Text(env);
    relative = env;
  } else {
    std::string shown;
    relative = DefaultDirPath(&base, &shown);
    report.path = Text(shown);
  }
  const int fd = OpenDirAt(base, relative.c_str());
  const int e = errno;
  if (base != AT_FDCWD) ::close(base);
  if (fd < 0) {
    if (e == ENOENT) {
      report.usable = true;
      report.state = u"missing: made, private, at the first show";
    } else {
      report.state = OpenDirProblem(e);
    }
    return report;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    report.state = Text(std::strerror(errno));
  } else if (!(report.state = DirectoryProblem(st)).empty()) {
    // not usable
  } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    report.usable = true;
    report.state = u"mode " + OctalMode(st.st_mode) + u": set to 0700 at the first use";
  } else {
    report.usable = true;
    report.state = u"private";
  }
  ::close(fd);
  return report;
}

namespace {

// The object directory as an open finds it; null when none is usable.
std::shared_ptr<SessionDir> SessionDirForOpen() {
  State& state = GetState();
  std::shared_ptr<SessionDir> dir;
  Notices notices;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    DirLookup lookup;
    dir = SessionDirLocked(state, /*create=*/false, &lookup, &notices);
  }
  Report(notices);
  return dir;
}

}  // namespace

bool HoldNamedEventGuardForTesting(const std::u16string& name) {
  const std::shared_ptr<SessionDir> dir = SessionDirForOpen();
  if (dir == nullptr) return false;
  const std::string file_name = EscapedFileName(name);
  const int fd = ::openat(dir->fd, file_name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Kept open, and the guard with it, until the process ends.
  return SetLock(fd, F_WRLCK, kGuardByte, 0) == LockWait::kHeld;
}

bool BlockNamedEventForTesting(const std::u16string& name) {
  const std::shared_ptr<SessionDir> dir = SessionDirForOpen();
  if (dir == nullptr) return false;
  return ::mkdirat(dir->fd, EscapedFileName(name).c_str(), 0700) == 0;
}

std::function<bool()> NamedEventProbeForTesting(const std::u16string& name) {
  const std::shared_ptr<SessionDir> dir = SessionDirForOpen();
  if (dir == nullptr) return nullptr;
  return [dir, file_name = EscapedFileName(name)] {
    const int fd =
        ::openat(dir->fd, file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    char value = 0;
    const bool held =
        OtherHolders(fd) == Holders::kOthers && ::pread(fd, &value, 1, kStateOffset) == 1;
    ::close(fd);
    return held;
  };
}

}  // namespace popCtrl::platform
