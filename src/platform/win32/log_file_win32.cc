// Win32 implementation of LogFile: an append-only handle (FILE_APPEND_DATA
// without FILE_WRITE_DATA), which the system writes at the end of the file
// as it is at each write.
#include <string>

#include "platform/platform_env.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"

namespace popCtrl::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Byte locks on Windows are mandatory: a locked range refuses other
// handles' writes. The lock that guards emptying and the preamble sits far
// past any content, so appenders are never held up by it.
constexpr uint64_t kPrepareLockByte = uint64_t{1} << 62;

class Win32LogFile : public LogFile {
 public:
  explicit Win32LogFile(HANDLE file) : file_(file) {}
  ~Win32LogFile() override { ::CloseHandle(file_); }

  bool Append(const void* data, size_t n) override {
    return WriteAll(file_, static_cast<const char*>(data), n);
  }

 private:
  HANDLE file_;  // open with FILE_APPEND_DATA only
};

// Empties an oversized file and writes the preamble into an empty one, under
// a lock on a second handle of the same file (the append-only one can
// neither lock nor cut): the size is judged and acted on before another
// opener can judge it, so a second process neither empties the first one's
// new lines nor writes a second preamble. Anyone who can read the log can
// hold that lock, so it is waited for only so long; past that the file is
// appended to as it is. False, with the last error set, on failure.
bool PrepareContent(HANDLE append, uint64_t max_kept_bytes, std::string_view preamble) {
  ScopedHandle file(
      ::ReOpenFile(append, GENERIC_READ | GENERIC_WRITE, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!file.valid()) return false;
  const HANDLE h = file.get();
  LockWaitPacer pacer;
  const LockWait waited = WaitForLock(
      [h] { return LockAttemptOf(TryByteLock(h, /*exclusive=*/true, kPrepareLockByte)); }, pacer,
      kLockWaitMilliseconds);
  if (waited == LockWait::kTimedOut) return true;
  if (waited == LockWait::kFailed) return false;
  LARGE_INTEGER size;
  bool ok = ::GetFileSizeEx(h, &size) != 0;
  if (ok && static_cast<uint64_t>(size.QuadPart) > max_kept_bytes) {
    FILE_END_OF_FILE_INFO end = {};
    ok = ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
    size.QuadPart = 0;
  }
  // Through the append handle, so that the preamble goes to the end even if
  // a process that opened the file earlier has appended meanwhile.
  if (ok && size.QuadPart == 0 && !preamble.empty())
    ok = WriteAll(append, preamble.data(), preamble.size());
  const DWORD error = ::GetLastError();
  UnlockByte(h, kPrepareLockByte);
  ::SetLastError(error);
  return ok;
}

}  // namespace

Status PlatformEnv::OpenLogFile(const std::u16string& path, uint64_t max_kept_bytes,
                                std::string_view preamble_if_empty,
                                std::unique_ptr<LogFile>* file) {
  file->reset();
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself, which is then
  // refused as not a regular file; a folder fails to open, and a device or a
  // pipe opens without waiting and is refused.
  ScopedHandle append(::CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    kShareAll, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!append.valid()) return LastErrorStatus();
  if (!IsRegularFile(append.get())) return Status::kAccessDenied;
  if (!PrepareContent(append.get(), max_kept_bytes, preamble_if_empty)) return LastErrorStatus();
  file->reset(new Win32LogFile(append.Release()));
  return Status::kOk;
}

}  // namespace popCtrl::platform
