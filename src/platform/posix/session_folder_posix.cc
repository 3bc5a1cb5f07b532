// Which folder holds the POSIX event files, and whether it may: it must be
// the user's own and private; one the user owns with a wider mode is made
// private, with a notice.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/notice.h"
#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/posix/named_event_posix.h"

namespace popCtrl::platform {

namespace {

using named_events::DirLookup;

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

// What keeps a directory from being the session folder; empty when it can
// be (a wider mode of the user's own directory is put right by the caller).
std::u16string DirectoryProblem(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return u"not a folder";
  if (st.st_uid != ::geteuid())
    return u"owned by uid " + Text(std::to_string(st.st_uid)) + u", not by this user";
  return std::u16string();
}

// Opens base/path as the session folder, creating it 0700 when asked. A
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

}  // namespace

namespace named_events {

void Report(const Notices& notices) {
  for (const std::u16string& text : notices) ReportNotice(text);
}

bool IsDeleted(int dir_fd) {
  struct stat st;
  return ::fstat(dir_fd, &st) != 0 || st.st_nlink == 0;
}

std::shared_ptr<SessionDir> SessionDirLocked(EventTable& state, bool create, DirLookup* lookup,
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

std::shared_ptr<SessionDir> SessionDirForOpen() {
  EventTable& state = Table();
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

}  // namespace named_events

SessionFolderReport PlatformEnv::InspectSessionFolder() {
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

}  // namespace popCtrl::platform
