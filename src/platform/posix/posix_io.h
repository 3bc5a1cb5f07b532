// Shared pieces of the POSIX seam: the one mapping of errno to Status, and
// the loops that every caller of open and write needs.
#ifndef ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_
#define ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/env.h"
#include "platform/lock_wait.h"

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

// Calls try_lock (a non-blocking lock attempt returning 0, or -1 with errno)
// until it succeeds, fails for another reason than a holder, or the wait
// expires: after holder_bound_ms for a holder whose holder_mark() stays the
// same, after overall_cap_ms however often it changes (LockWaitTimer). The
// kernel's blocking waits cannot be given a deadline without a signal, which
// a library must not take from its host, so this polls. Every waiter polls
// at the same steady pace, so that none has the better chance of catching
// the lock between two holders; with pause_first set the first attempt
// comes after one pause too, which lets those already waiting go first.
template <class TryLock, class HolderMark>
LockWait WaitForLock(TryLock try_lock, HolderMark holder_mark, uint32_t holder_bound_ms,
                     uint32_t overall_cap_ms, bool pause_first) {
  constexpr long kPauseNs = 500000;
  LockWaitTimer timer(MonotonicNanoseconds() / 1000000, holder_bound_ms, overall_cap_ms);
  for (bool first = true;; first = false) {
    if (!(first && pause_first)) {
      if (try_lock() == 0) return LockWait::kHeld;
      if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR)
        return LockWait::kFailed;
      LockWait expired;
      if (timer.Expired(holder_mark(), MonotonicNanoseconds() / 1000000, &expired)) return expired;
    }
    struct timespec pause = {0, kPauseNs};
    ::nanosleep(&pause, nullptr);
  }
}

// The same for a lock whose holders leave no mark: at most bound_ms.
template <class TryLock>
LockWait WaitForLock(TryLock try_lock, uint32_t bound_ms, bool pause_first = false) {
  const auto no_mark = [] { return uint64_t{0}; };
  return WaitForLock(try_lock, no_mark, bound_ms, bound_ms, pause_first);
}

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_
