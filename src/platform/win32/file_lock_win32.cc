// The Win32 lock of a data file: LockFileEx byte locks on
// "<data file>.lock", a queue of waiters on a second byte, and the marks of
// holders that took the lock.
#include <string>

#include "platform/platform_env.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"

namespace popCtrl::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A lock file's bytes: the holder has an exclusive lock on the first, each
// waiter a shared one on the second. LockFileEx locks belong to the handle,
// so two holders in one process exclude each other as two processes do.
constexpr uint64_t kHolderByte = 0;
constexpr uint64_t kWaiterByte = 1;

// Where each holder leaves its mark, past the locked bytes (which no other
// handle may read or write): the performance counter when it took the lock,
// which no other holder of the same lock can share. Waiters read it to tell
// whether the lock changed hands.
constexpr DWORD kHolderMarkOffset = 8;

uint64_t HolderMark(HANDLE file) {
  uint64_t mark = 0;  // an empty lock file, or a holder that left none
  OVERLAPPED at = {};
  at.Offset = kHolderMarkOffset;
  DWORD done = 0;
  ::ReadFile(file, &mark, sizeof mark, &done, &at);
  return mark;
}

// A failed write only makes the waiters give up sooner, as for a holder
// that leaves no mark.
void LeaveHolderMark(HANDLE file) {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  const uint64_t mark = static_cast<uint64_t>(now.QuadPart);
  OVERLAPPED at = {};
  at.Offset = kHolderMarkOffset;
  DWORD done = 0;
  ::WriteFile(file, &mark, sizeof mark, &done, &at);
}

class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(HANDLE file) : file_(file) {}
  // Unlocked before the close: the system may release the locks of a
  // closed handle only some time later.
  ~Win32FileLock() override {
    UnlockByte(file_, kHolderByte);
    ::CloseHandle(file_);
  }

 private:
  HANDLE file_;  // the open lock file
};

// Whether some other handle holds a lock on the byte: an exclusive attempt
// fails exactly then (and is dropped again at once when it succeeds).
bool OthersHoldByte(HANDLE file, uint64_t byte) {
  if (!TryByteLock(file, /*exclusive=*/true, byte)) return true;
  UnlockByte(file, byte);
  return false;
}

}  // namespace

Status PlatformEnv::AcquireFileLock(const std::u16string& path, std::unique_ptr<FileLock>* lock) {
  const std::wstring lock_path = WidePath(path) + L".lock";
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself, which is
  // refused below like anything else that is not a regular file. The lock
  // file takes the folder's inherited permissions, as the data file does.
  ScopedHandle file(::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                  nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return LastErrorStatus();
  if (!IsRegularFile(file.get())) return Status::kAccessDenied;
  // A process that has just let the lock go would otherwise take it again
  // before any sleeping waiter wakes, and starve the others: a newcomer
  // that sees waiters queues behind them.
  const HANDLE h = file.get();
  const bool others_waiting = OthersHoldByte(h, kWaiterByte);
  const bool queued = TryByteLock(h, /*exclusive=*/false, kWaiterByte);
  LockWaitPacer pacer;
  const LockWait waited =
      WaitForLock([h] { return LockAttemptOf(TryByteLock(h, /*exclusive=*/true, kHolderByte)); },
                  [h] { return HolderMark(h); }, pacer, kLockWaitMilliseconds,
                  kLockQueueMilliseconds, others_waiting);
  const DWORD error = ::GetLastError();
  if (queued) UnlockByte(h, kWaiterByte);
  if (waited != LockWait::kHeld) return StatusFromLockWait(waited, StatusFromWin32Error(error));
  LeaveHolderMark(h);
  lock->reset(new Win32FileLock(file.Release()));
  return Status::kOk;
}

}  // namespace popCtrl::platform
