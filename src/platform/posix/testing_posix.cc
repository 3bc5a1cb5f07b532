// The POSIX test hooks (testing.h): a named event's guard held and its name
// taken, the least look at an event, users, groups and the umask.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/portable/utf.h"
#include "platform/posix/named_event_posix.h"
#include "platform/testing.h"

namespace popCtrl::platform {

// Puts named events and the process's identity into states that tests need. The event hooks find
// the session folder through SessionDirForOpen, which does not create it, so without a folder they
// report failure. They then work on the event's escaped file name relative to the folder's
// descriptor. The other hooks are thin wrappers over system calls on file owners, the umask and
// the user ids.
bool HoldNamedEventGuardForTesting(const std::u16string& name) {
  const std::shared_ptr<named_events::SessionDir> dir = named_events::SessionDirForOpen();
  if (dir == nullptr) return false;
  const std::string file_name = named_events::EscapedFileName(name);
  // Without O_CREAT the event must exist already; a write lock needs a descriptor open for
  // writing.
  const int fd = ::openat(dir->fd, file_name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Kept open, and the guard with it, until the process ends.
  return named_events::SetLock(fd, F_WRLCK, named_events::kGuardByte, 0) == LockWait::kHeld;
}

bool BlockNamedEventForTesting(const std::u16string& name) {
  const std::shared_ptr<named_events::SessionDir> dir = named_events::SessionDirForOpen();
  if (dir == nullptr) return false;
  // A folder under the event's name cannot be opened for writing as a file. If the name is already
  // in use, mkdirat fails and the result is false.
  return ::mkdirat(dir->fd, named_events::EscapedFileName(name).c_str(), 0700) == 0;
}

std::function<bool()> NamedEventProbeForTesting(const std::u16string& name) {
  const std::shared_ptr<named_events::SessionDir> dir = named_events::SessionDirForOpen();
  if (dir == nullptr) return nullptr;
  // The probe shares ownership of the folder, so its descriptor outlasts this call. The name is
  // escaped once, here, and not at each look.
  return [dir, file_name = named_events::EscapedFileName(name)] {
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a pipe.
    const int fd =
        ::openat(dir->fd, file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    char value = 0;
    // The state byte only has to be readable; its value does not affect the result.
    const bool held = named_events::OtherHolders(fd) == ByteHolders::kOthers &&
                      ::pread(fd, &value, 1, named_events::kStateOffset) == 1;
    ::close(fd);
    return held;
  };
}

bool IsSuperUserForTesting() { return ::geteuid() == 0; }

bool GetFileOwnerForTesting(const std::u16string& path, FileOwner* owner) {
  struct stat st;
  // lstat, like lchown below, acts on a symbolic link itself and not on its target.
  if (::lstat(Utf16ToUtf8(path).c_str(), &st) != 0) return false;
  owner->uid = st.st_uid;
  owner->gid = st.st_gid;
  return true;
}

bool SetFileOwnerForTesting(const std::u16string& path, FileOwner owner) {
  return ::lchown(Utf16ToUtf8(path).c_str(), owner.uid, owner.gid) == 0;
}

bool SetUmaskForTesting(uint32_t mask) {
  ::umask(static_cast<mode_t>(mask & 0777));
  return true;
}

bool BecomeUserForTesting(uint32_t uid, uint32_t gid, const std::vector<uint32_t>& groups) {
  std::vector<gid_t> list(groups.begin(), groups.end());
  // The user id goes last: once it is an ordinary user's, the groups can no longer be changed. A
  // failure midway leaves the earlier changes in place.
  if (::setgroups(list.size(), list.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
    return false;
  return ::getuid() == uid && ::geteuid() == uid && ::getegid() == gid;
}

}  // namespace popCtrl::platform
