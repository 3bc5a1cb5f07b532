// Shared pieces of the Win32 seam: <windows.h> as every Win32 file of the
// seam includes it, the one mapping of Win32 errors to Status, handles and
// whole writes, the monotonic clock and a short pause, and byte locks with
// the pace of their waits. The text of the W calls is in win32_text.h.
#ifndef ZPOPCTRL_PLATFORM_WIN32_WIN32_IO_H_
#define ZPOPCTRL_PLATFORM_WIN32_WIN32_IO_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/portable/lock_wait.h"
#include "platform/status.h"

namespace popCtrl::platform {

// The one mapping of a Win32 error code to Status.
inline Status StatusFromWin32Error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:  // a file where a folder was wanted
      return Status::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Status::kAlreadyExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return Status::kAccessDenied;
    default:
      return Status::kIoError;
  }
}

// StatusFromWin32Error of the calling thread's last error.
inline Status LastErrorStatus() { return StatusFromWin32Error(::GetLastError()); }

// A kernel handle closed at the end of the scope; INVALID_HANDLE_VALUE and
// null both mean none.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Reset(); }

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Gives up ownership.
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;  // owned, or none
};

// Writes all n bytes at the file position; false (last error set) when a
// write fails.
inline bool WriteAll(HANDLE file, const char* p, size_t n) {
  while (n > 0) {
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += written;
    n -= written;
  }
  return true;
}

// Whether the open handle is a regular file: on a disk, not a folder, not
// a reparse point (a handle opened with FILE_FLAG_OPEN_REPARSE_POINT on a
// symbolic link is the link). Devices, pipes and consoles are not.
inline bool IsRegularFile(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Milliseconds of a monotonic clock since an arbitrary start.
inline int64_t MonotonicMilliseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
      !::QueryPerformanceCounter(&now))
    return static_cast<int64_t>(::GetTickCount64());
  return static_cast<int64_t>(now.QuadPart / frequency.QuadPart * 1000 +
                              now.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart);
}

// Sleeps for about half a millisecond: on a high-resolution waitable timer
// where the system has one (Sleep(1) lasts a whole timer tick, up to 16 ms,
// elsewhere), else Sleep(1). The timer is made at the first pause and kept
// for the next ones.
class ShortPause {
 public:
  ShortPause() = default;
  ShortPause(const ShortPause&) = delete;
  ShortPause& operator=(const ShortPause&) = delete;
  ~ShortPause() {
    if (timer_ != nullptr) ::CloseHandle(timer_);
  }

  void Wait() {
    constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    if (!tried_) {
      tried_ = true;
      timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
    }
    LARGE_INTEGER due;
    due.QuadPart = -5000;  // relative, in 100 ns units
    if (timer_ != nullptr && ::SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
        ::WaitForSingleObject(timer_, 100) == WAIT_OBJECT_0)
      return;
    ::Sleep(1);
  }

 private:
  HANDLE timer_ = nullptr;  // null until the first pause, or when there is none
  bool tried_ = false;      // the timer was asked for
};

// One non-blocking LockFileEx of one byte: exclusive, or shared. False with
// the last error set when another handle holds a conflicting lock
// (ERROR_LOCK_VIOLATION) or the call failed.
inline bool TryByteLock(HANDLE file, bool exclusive, uint64_t byte) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(byte);
  at.OffsetHigh = static_cast<DWORD>(byte >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

inline void UnlockByte(HANDLE file, uint64_t byte) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(byte);
  at.OffsetHigh = static_cast<DWORD>(byte >> 32);
  ::UnlockFileEx(file, 0, 1, 0, &at);
}

// A lock attempt's result (true when held, else false with the last error
// set) as a lock wait counts it: ERROR_LOCK_VIOLATION, ERROR_IO_PENDING and
// ERROR_SHARING_VIOLATION mean another holder; the last error is left as it
// was.
inline LockAttempt LockAttemptOf(bool held) {
  if (held) return LockAttempt::kHeld;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ||
                 error == ERROR_SHARING_VIOLATION
             ? LockAttempt::kBusy
             : LockAttempt::kFailed;
}

// The pace of lock waits here (WaitForLock, lock_wait.h): the monotonic
// clock, and a ShortPause.
struct LockWaitPacer {
  int64_t NowMs() const { return MonotonicMilliseconds(); }
  void Pause() { pause.Wait(); }
  ShortPause pause;
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_WIN32_WIN32_IO_H_
