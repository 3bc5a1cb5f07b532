// Shared pieces of the POSIX seam: the one mapping of errno to Status, the
// loops that every caller of open and write needs, the modes of new files,
// byte locks and the pace of lock waits.
#ifndef ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_
#define ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/portable/lock_wait.h"
#include "platform/portable/utf.h"
#include "platform/status.h"

namespace popCtrl::platform {

// New files and folders are made 0666 and 0777 within the process's umask,
// as every Unix tool makes them: the umask, and a setgid folder's group,
// are how an administrator shares a data root with a group.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewFolderMode = 0777;

inline Status StatusFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return Status::kNotFound;
    case EEXIST:
      return Status::kAlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:   // a symbolic link where O_NOFOLLOW refuses one
    case EISDIR:  // a folder where a file was wanted
    case ENXIO:   // a pipe without a reader (O_NONBLOCK)
      return Status::kAccessDenied;
    default:
      return Status::kIoError;
  }
}

// A path in the form the POSIX calls take (UTF-8, cut at a zero unit as a
// C string is), made without a block of the heap when it is of a usual
// length: a save converts four of them.
class NativePath {
 public:
  explicit NativePath(std::u16string_view path) {
    if (path.size() < sizeof small_ / 3) {
      small_[EncodeUtf8(path, small_)] = '\0';
      text_ = small_;
    } else {
      large_ = Utf16ToUtf8(path);
      text_ = large_.c_str();
    }
  }
  NativePath(const NativePath&) = delete;
  NativePath& operator=(const NativePath&) = delete;

  const char* c_str() const { return text_; }

 private:
  char small_[768];    // the path, when 3 bytes a unit fit
  std::string large_;  // the path otherwise
  const char* text_;   // one of the two
};

// Gives the open file (whose state is current) what it takes over from
// model: the owner, for root; else the group, where the caller may have it
// (a member of that group); then mode. Failures are passed over: the file
// keeps what it was made with, and its users find out when they open it.
inline void FollowFile(int fd, const struct stat& current, const struct stat& model, mode_t mode) {
  if (::geteuid() == 0) {
    if (current.st_uid != model.st_uid || current.st_gid != model.st_gid)
      ::fchown(fd, model.st_uid, model.st_gid);
  } else if (current.st_gid != model.st_gid) {
    ::fchown(fd, static_cast<uid_t>(-1), model.st_gid);
  }
  // After the owner: a change of owner may clear mode bits.
  if ((current.st_mode & 07777) != mode) ::fchmod(fd, mode);
}

// open(2), retried while a signal interrupts it; -1 with errno on failure.
inline int OpenRetryingEintr(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all n bytes, across short writes and interruptions; false (errno
// set) when a write fails.
inline bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One non-blocking attempt at an OFD lock on one byte (F_UNLCK drops it):
// 0, or -1 with errno (EAGAIN or EACCES while another description holds it).
inline int TryOfdByteLock(int fd, short type, off_t byte) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

enum class ByteHolders { kNone, kOthers, kError };

// Who else holds a lock on the byte. F_OFD_GETLK passes over the caller's
// own description and reports any other one, in this process or another.
inline ByteHolders OfdByteHolders(int fd, off_t byte) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return ByteHolders::kError;
  return fl.l_type == F_UNLCK ? ByteHolders::kNone : ByteHolders::kOthers;
}

// The monotonic clock, which every process of the machine shares.
inline int64_t MonotonicNanoseconds() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A lock attempt's result (0, or -1 with errno) as a lock wait counts it:
// EWOULDBLOCK, EAGAIN and EACCES mean another holder (and EINTR a try
// again); errno is left as it was.
inline LockAttempt LockAttemptOf(int result) {
  if (result == 0) return LockAttempt::kHeld;
  return errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES || errno == EINTR
             ? LockAttempt::kBusy
             : LockAttempt::kFailed;
}

// The pace of lock waits here (WaitForLock, lock_wait.h): the monotonic
// clock, and a pause of half a millisecond.
struct LockWaitPacer {
  int64_t NowMs() const { return MonotonicNanoseconds() / 1000000; }
  void Pause() const {
    struct timespec pause = {0, 500000};
    ::nanosleep(&pause, nullptr);
  }
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_
