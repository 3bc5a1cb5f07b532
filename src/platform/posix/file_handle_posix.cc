// POSIX file handles: a handle is a file descriptor.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/posix/posix_io.h"

namespace popCtrl::platform {

namespace {

bool ValidDescriptor(FileHandle file) {
  return file >= 0 && file <= std::numeric_limits<int>::max();
}

int Fd(FileHandle file) { return static_cast<int>(file); }

// fsync or fdatasync of the descriptor, again while a signal interrupts it.
Status Synced(int fd, int (*sync)(int)) {
  int r;
  do {
    r = sync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? Status::kOk : StatusFromErrno(errno);
}

}  // namespace

Status PlatformEnv::OpenFileHandle(const std::u16string& path, const FileOpenOptions& options,
                                   FileHandle* file) {
  *file = kInvalidFileHandle;
  const std::string native = Utf16ToUtf8(path);
  if (native.empty() || native.find('\0') != std::string::npos) return Status::kNotFound;

  int flags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK: opening a FIFO must not wait for a peer
  mode_t mode = kNewFileMode;
  if (options.temporary) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
    mode = 0600;
  } else {
    flags |= options.access == FileAccess::kReadWrite ? O_RDWR : O_RDONLY;
    // Read access with O_TRUNC truncates on Linux (given write permission),
    // as creating always with read access does on Windows.
    if (options.creation == FileCreation::kCreateAlways) flags |= O_CREAT | O_TRUNC;
  }

  const int fd = OpenRetryingEintr(native.c_str(), flags, mode);
  if (fd < 0) return StatusFromErrno(errno);

  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::kAccessDenied;
  }
  // Regular files ignore O_NONBLOCK, but clear it so that the descriptor is
  // exactly what it claims to be.
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return Status::kIoError;
  }
  if (options.temporary && ::unlink(native.c_str()) != 0) {
    // Without the unlink the file would outlive its handle.
    const int e = errno;
    ::close(fd);
    return StatusFromErrno(e);
  }
  *file = fd;
  return Status::kOk;
}

Status PlatformEnv::ReadFileHandle(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (!ValidDescriptor(file)) return Status::kIoError;
  char* p = static_cast<char*>(buffer);
  while (*done < count) {
    const ssize_t r = ::read(Fd(file), p + *done, count - *done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    if (r == 0) break;  // end of file
    *done += static_cast<uint32_t>(r);
  }
  return Status::kOk;
}

Status PlatformEnv::WriteFileHandle(FileHandle file, const void* buffer, uint32_t count,
                                    uint32_t* done) {
  *done = 0;
  if (!ValidDescriptor(file)) return Status::kIoError;
  const char* p = static_cast<const char*>(buffer);
  while (*done < count) {
    const ssize_t w = ::write(Fd(file), p + *done, count - *done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    if (w == 0) return Status::kIoError;
    *done += static_cast<uint32_t>(w);
  }
  return Status::kOk;
}

Status PlatformEnv::SeekFileHandle(FileHandle file, int64_t distance, SeekOrigin origin,
                                   int64_t* position) {
  if (!ValidDescriptor(file)) return Status::kIoError;
  int whence = SEEK_SET;
  if (origin == SeekOrigin::kCurrent) whence = SEEK_CUR;
  if (origin == SeekOrigin::kEnd) whence = SEEK_END;
  const off_t result = ::lseek(Fd(file), static_cast<off_t>(distance), whence);
  if (result < 0) return StatusFromErrno(errno);
  if (position != nullptr) *position = static_cast<int64_t>(result);
  return Status::kOk;
}

Status PlatformEnv::SetFileHandleSize(FileHandle file, int64_t size) {
  if (!ValidDescriptor(file) || size < 0) return Status::kIoError;
  int r;
  do {
    r = ::ftruncate(Fd(file), static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? Status::kOk : StatusFromErrno(errno);
}

Status PlatformEnv::GetFileHandleSize(FileHandle file, int64_t* size) {
  if (!ValidDescriptor(file)) return Status::kIoError;
  struct stat st;
  if (::fstat(Fd(file), &st) != 0) return StatusFromErrno(errno);
  *size = static_cast<int64_t>(st.st_size);
  return Status::kOk;
}

Status PlatformEnv::FlushFileHandle(FileHandle file) {
  if (!ValidDescriptor(file)) return Status::kIoError;
  // A handle without write access has nothing to flush; Windows refuses to
  // flush one, and an fsync would cost a disk write for nothing.
  const int flags = ::fcntl(Fd(file), F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return Status::kAccessDenied;
  return Synced(Fd(file), ::fsync);
}

Status PlatformEnv::SyncFileHandleData(FileHandle file) {
  if (!ValidDescriptor(file)) return Status::kIoError;
  return Synced(Fd(file), ::fdatasync);
}

Status PlatformEnv::CloseFileHandle(FileHandle file) {
  if (!ValidDescriptor(file)) return Status::kIoError;
  // On Linux the descriptor is released even when close reports EINTR, so
  // it must not be retried; only EIO says that data may be lost.
  if (::close(Fd(file)) != 0 && errno != EINTR) return StatusFromErrno(errno);
  return Status::kOk;
}

}  // namespace popCtrl::platform
