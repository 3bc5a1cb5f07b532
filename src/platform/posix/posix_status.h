// The one mapping of errno to Status for the POSIX seam.
#ifndef ZPOPCTRL_PLATFORM_POSIX_POSIX_STATUS_H_
#define ZPOPCTRL_PLATFORM_POSIX_POSIX_STATUS_H_

#include <errno.h>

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

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_POSIX_POSIX_STATUS_H_
