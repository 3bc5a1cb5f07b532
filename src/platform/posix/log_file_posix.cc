// POSIX implementation of LogFile: an O_APPEND descriptor.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/posix/posix_io.h"

namespace popCtrl::platform {

namespace {


class PosixLogFile : public LogFile {
 public:
  explicit PosixLogFile(int fd) : fd_(fd) {}
  ~PosixLogFile() override { ::close(fd_); }

  bool Append(const void* data, size_t n) override {
    return WriteAll(fd_, static_cast<const char*>(data), n);
  }

 private:
  int fd_;  // open O_WRONLY | O_APPEND
};

// Empties an oversized file and writes the preamble into an empty one, under
// flock: the size is judged and acted on before another opener can judge it,
// so a second process neither empties the first one's new lines nor writes a
// second preamble. Anyone who can read the log can hold that lock, so it is
// waited for only so long; past that the file is appended to as it is.
bool PrepareContent(int fd, uint64_t max_kept_bytes, std::string_view preamble) {
  LockWaitPacer pacer;
  const LockWait waited = WaitForLock([fd] { return LockAttemptOf(::flock(fd, LOCK_EX | LOCK_NB)); },
                                      pacer, kLockWaitMilliseconds);
  if (waited == LockWait::kTimedOut) return true;
  if (waited == LockWait::kFailed) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && static_cast<uint64_t>(st.st_size) > max_kept_bytes) {
    ok = ::ftruncate(fd, 0) == 0;
    st.st_size = 0;
  }
  if (ok && st.st_size == 0 && !preamble.empty())
    ok = WriteAll(fd, preamble.data(), preamble.size());
  const int e = errno;
  ::flock(fd, LOCK_UN);
  errno = e;
  return ok;
}

}  // namespace

Status PlatformEnv::OpenLogFile(const std::u16string& path, uint64_t max_kept_bytes,
                                std::string_view preamble_if_empty,
                                std::unique_ptr<LogFile>* file) {
  file->reset();
  // O_NONBLOCK keeps a pipe at the path from blocking the open; O_TRUNC is
  // left to ftruncate so that nothing but a regular file is ever emptied.
  const std::string native = Utf16ToUtf8(path);
  const int fd = OpenRetryingEintr(
      native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
      kNewFileMode);
  if (fd < 0) return StatusFromErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::kAccessDenied;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!PrepareContent(fd, max_kept_bytes, preamble_if_empty)) {
    const int e = errno;
    ::close(fd);
    return StatusFromErrno(e);
  }
  file->reset(new PosixLogFile(fd));
  return Status::kOk;
}

}  // namespace popCtrl::platform
