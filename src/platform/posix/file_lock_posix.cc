// The POSIX lock of a data file: OFD byte locks on "<data file>.lock", a
// queue of waiters on a second byte, and the marks of holders that took the
// lock from a queue.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/posix/posix_io.h"

namespace popCtrl::platform {

namespace {

// A lock file's bytes: the holder has an exclusive OFD lock on the first,
// each waiter a shared one on the second. OFD locks, not flock: they belong
// to the open file description as flock's do (two holders in one process
// exclude each other), and NFS, where flock is made of byte locks, keeps
// the two bytes apart.
constexpr off_t kHolderByte = 0;
constexpr off_t kWaiterByte = 1;

// Where a holder that took the lock from a queue leaves its mark, past the
// locked bytes: the time it took the lock, which no other holder of the same
// lock can share. Waiters read it to tell whether the lock changed hands.
constexpr off_t kHolderMarkOffset = 8;

uint64_t HolderMark(int fd) {
  uint64_t mark = 0;  // an empty lock file, or a holder that left none
  ssize_t r;
  do {
    r = ::pread(fd, &mark, sizeof mark, kHolderMarkOffset);
  } while (r < 0 && errno == EINTR);
  return mark;
}

// A failed write only makes the waiters give up sooner, as for a holder
// that leaves no mark.
void LeaveHolderMark(int fd) {
  const uint64_t mark = static_cast<uint64_t>(MonotonicNanoseconds());
  ssize_t r;
  do {
    r = ::pwrite(fd, &mark, sizeof mark, kHolderMarkOffset);
  } while (r < 0 && errno == EINTR);
}

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // Unlocked before the close: a child forked meanwhile holds a copy of the
  // description, which would keep the lock for the child's whole life.
  ~PosixFileLock() override {
    TryOfdByteLock(fd_, F_UNLCK, kHolderByte);
    ::close(fd_);
  }

 private:
  int fd_;  // the open lock file
};

}  // namespace

Status PlatformEnv::AcquireFileLock(const std::u16string& path, std::unique_ptr<FileLock>* lock) {
  const std::string data = Utf16ToUtf8(path);
  const std::string lock_path = data + ".lock";
  struct stat data_st;
  const bool has_data = ::stat(data.c_str(), &data_st) == 0 && S_ISREG(data_st.st_mode);
  // Without a data file the lock file is made as the data file will be.
  const mode_t mode = has_data ? (data_st.st_mode & 0666) : kNewFileMode;
  // O_NONBLOCK: a FIFO put there must not block the open; it is refused
  // below like anything else that is not a regular file.
  const int fd = OpenRetryingEintr(lock_path.c_str(),
                                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return StatusFromErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::kAccessDenied;
  }
  // Anyone who can open the lock file can hold it, so it is open to no
  // more users than the data file (a lock file of an older version may be
  // wider), and to the same group: every writer of the data file must be
  // able to take its lock. Failures are passed over: the wait below is
  // bounded anyway.
  if (has_data) FollowFile(fd, st, data_st, mode);
  // Uncontended, the holder byte is free and nobody waits: taken at once,
  // with two calls instead of the four of the queue below.
  if (TryOfdByteLock(fd, F_WRLCK, kHolderByte) == 0) {
    if (OfdByteHolders(fd, kWaiterByte) == ByteHolders::kNone) {
      lock->reset(new PosixFileLock(fd));
      return Status::kOk;
    }
    // Others wait between their tries: they go first.
    TryOfdByteLock(fd, F_UNLCK, kHolderByte);
  }
  // A process that has just let the lock go would otherwise take it again
  // before any sleeping waiter wakes, and starve the others: a newcomer
  // that sees waiters queues behind them.
  const bool others_waiting = OfdByteHolders(fd, kWaiterByte) == ByteHolders::kOthers;
  TryOfdByteLock(fd, F_RDLCK, kWaiterByte);
  LockWaitPacer pacer;
  const LockWait waited =
      WaitForLock([fd] { return LockAttemptOf(TryOfdByteLock(fd, F_WRLCK, kHolderByte)); },
                  [fd] { return HolderMark(fd); }, pacer, kLockWaitMilliseconds,
                  kLockQueueMilliseconds, others_waiting);
  const int e = errno;
  TryOfdByteLock(fd, F_UNLCK, kWaiterByte);
  if (waited != LockWait::kHeld) {
    ::close(fd);
    return StatusFromLockWait(waited, StatusFromErrno(e));
  }
  LeaveHolderMark(fd);
  lock->reset(new PosixFileLock(fd));
  return Status::kOk;
}

}  // namespace popCtrl::platform
