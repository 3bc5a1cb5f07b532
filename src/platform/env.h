// The operating-system services the component uses, behind one interface.
//
// Everything outside src/platform/ reaches files, folders, the clock and the
// process's paths through Env::Get(). Paths are UTF-16 with '/' separators.
// No call throws and no errno escapes: each reports a Status.
#ifndef ZPOPCTRL_PLATFORM_ENV_H_
#define ZPOPCTRL_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace popCtrl::platform {

enum class Status {
  kOk,
  kNotFound,       // no such file, or a folder on the way is missing
  kAlreadyExists,  // exclusive create of a name that exists
  kAccessDenied,
  kTooLarge,       // over the caller's size limit; nothing was read
  kTimedOut,       // a lock another process holds was not had within the bound
  kIoError,        // anything else the platform refused
};

// A short English text for the status ("access denied"), for log lines.
const char16_t* StatusText(Status status);

// How long a lock held by another process is waited for, at most. Past it
// the caller skips what it wanted to do under the lock: no call of the
// module waits on another process without bound.
constexpr uint32_t kLockWaitMilliseconds = 250;

// Bytes read from a file, in a 64-byte-aligned block (large misaligned copies
// are several times slower on the machines we run on).
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // Makes room for n bytes; old content is not kept. False when out of memory.
  bool Resize(size_t n);
  // Keeps only the first n bytes (n at most size()).
  void Truncate(size_t n) { size_ = n < size_ ? n : size_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;  // aligned block, or null
  size_t size_ = 0;       // bytes in use
  size_t capacity_ = 0;   // bytes allocated
};

struct FileInfo {
  bool is_directory = false;
  uint64_t size = 0;  // bytes
};

// An exclusive advisory lock on a data file's lock file, held until
// destruction. It excludes other processes and also other holders in the
// same process.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // The Env in force: the platform's own, or what a test installed.
  static Env* Get();

  // Calendar time in seconds since 1970-01-01 00:00 UTC.
  virtual int64_t NowSeconds() = 0;

  // Full path of the host process's executable; empty when it cannot be had.
  virtual std::u16string ExecutablePath() = 0;
  // Full path of the file of this module's code (the shared library, or the
  // executable it is linked into); empty when it cannot be had.
  virtual std::u16string ModulePath() = 0;

  // kNotFound when nothing is at the path.
  virtual Status Stat(const std::u16string& path, FileInfo* info) = 0;
  // Reads the whole file into *out. kTooLarge (nothing read) when the file has
  // more than max_bytes; kIoError when it shrinks or fails while being read.
  virtual Status ReadFile(const std::u16string& path, uint64_t max_bytes, Buffer* out) = 0;
  // Replaces the file with exactly these bytes: written to a temporary file in
  // the same folder and renamed over the old one, so readers in other
  // processes see the old content or the new, never a torn file. On failure
  // the old file is left as it was.
  virtual Status WriteFileAtomic(const std::u16string& path, const void* data, size_t n) = 0;
  // Creates an empty file; kAlreadyExists when something is at the path.
  virtual Status CreateNewFile(const std::u16string& path) = 0;
  // Creates the folder and its missing parents; kOk when it exists already.
  virtual Status CreateDirectories(const std::u16string& path) = 0;
  virtual Status RemoveFile(const std::u16string& path) = 0;
  // Takes the exclusive lock that guards every load-change-save of the data
  // file at path: a lock on "<path>.lock", created when missing and left on
  // disk. The lock file gets the data file's mode (without execute bits) and,
  // for root, its owner, so it is never open to more users than the data;
  // it is never followed through a symbolic link, and anything but a regular
  // file there gives kAccessDenied. Waits at most kLockWaitMilliseconds for
  // another holder, then gives kTimedOut. The folder must exist.
  //
  // Every saver of the data file holds this lock, so temporary files of the
  // data file found while it is held are leftovers of savers that died; the
  // first lock of a path in a process removes them.
  virtual Status LockDataFile(const std::u16string& path, std::unique_ptr<FileLock>* lock) = 0;
  // Renames from to to unless something is at to already (kAlreadyExists).
  virtual Status RenameFileNoReplace(const std::u16string& from, const std::u16string& to) = 0;
  // The process's environment variable, UTF-8 decoded; empty when unset.
  virtual std::u16string EnvironmentVariable(const char* name) = 0;
  // The process's current directory. (Not named SetCurrentDirectory:
  // <windows.h> makes that a macro, which would rename the slot in some
  // files and not in others.)
  virtual Status SetWorkingDirectory(const std::u16string& path) = 0;
};

// Whether the effective user could create files in the folder: kOk when it
// is a writable folder, or when it is missing and its nearest existing
// parent is one (it would be made); else what stands in the way. Looks only.
Status CheckFolderWritable(const std::u16string& folder);

// Whether the path names its place without the current directory: it
// starts at "/" or, on Windows, at a drive's root ("C:/") or a share
// ("//server/share").
bool IsAbsolutePath(const std::u16string& path);

// Numeric identifier of the calling thread (the kernel's thread id).
uint32_t CurrentThreadId();

// Identifier of the calling process.
uint32_t CurrentProcessId();

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_ENV_H_
