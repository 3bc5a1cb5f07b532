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

enum class LockWait { kHeld, kTimedOut, kFailed };

// Calls try_lock (a non-blocking lock attempt returning 0, or -1 with errno)
// until it succeeds, fails for another reason than a holder, or bound_ms have
// passed. The kernel's blocking waits cannot be given a deadline without a
// signal, which a library must not take from its host, so this polls. Every
// waiter polls at the same steady pace, so that none has the better chance
// of catching the lock between two holders; with pause_first set the first
// attempt comes after one pause too, which lets those already waiting go
// first.
template <class TryLock>
LockWait WaitForLock(TryLock try_lock, uint32_t bound_ms, bool pause_first = false) {
  constexpr long kPauseNs = 500000;
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (bool first = true;; first = false) {
    if (!(first && pause_first)) {
      if (try_lock() == 0) return LockWait::kHeld;
      if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR)
        return LockWait::kFailed;
    }
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t waited_ms =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited_ms >= bound_ms && !(first && pause_first)) return LockWait::kTimedOut;
    struct timespec pause = {0, kPauseNs};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_
