// Shared pieces of the POSIX seam: the one mapping of errno to Status, and
// the loops that every caller of open and write needs.
#ifndef ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_
#define ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

#include "platform/env.h"

namespace popCtrl::platform {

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

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_POSIX_POSIX_IO_H_
