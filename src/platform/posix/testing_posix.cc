// The POSIX test hooks of users, groups and the umask (testing.h).
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

#include "platform/portable/utf.h"
#include "platform/testing.h"

namespace popCtrl::platform {

bool IsSuperUserForTesting() { return ::geteuid() == 0; }

bool GetFileOwnerForTesting(const std::u16string& path, FileOwner* owner) {
  struct stat st;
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
  if (::setgroups(list.size(), list.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
    return false;
  return ::getuid() == uid && ::geteuid() == uid && ::getegid() == gid;
}

}  // namespace popCtrl::platform
