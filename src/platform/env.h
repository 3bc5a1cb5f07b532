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
#include <vector>

namespace popCtrl::platform {

enum class Status {
  kOk,
  kNotFound,       // no such file, or a folder on the way is missing
  kAlreadyExists,  // exclusive create of a name that exists
  kAccessDenied,
  kTooLarge,       // over the caller's size limit; nothing was read
  kTimedOut,       // one holder kept a lock for the whole kLockWaitMilliseconds
  kQueueTimedOut,  // a lock kept changing hands past kLockQueueMilliseconds
  kIoError,        // anything else the platform refused
};

// A short English text for the status ("access denied"), for log lines.
const char16_t* StatusText(Status status);

// How long one holder of a lock (another process, or another holder in this
// one) is waited for, at most. Past it the caller skips what it wanted to do
// under the lock: no call of the module waits on another process without
// bound.
constexpr uint32_t kLockWaitMilliseconds = 250;

// How long a data file's lock is waited for in all while it keeps changing
// hands: a queue of writers that moves is waited through, since each of them
// lets go within moments, but not for longer than this.
constexpr uint32_t kLockQueueMilliseconds = 3000;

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
  // Replaces *names by the names in the folder (files, folders and links
  // alike; without "." and ".."), in no set order. kNotFound when there is
  // no such folder.
  virtual Status ListFolder(const std::u16string& path, std::vector<std::u16string>* names) = 0;
  // Takes the exclusive lock that guards every load-change-save of the data
  // file at path: a lock on "<path>.lock", created when missing and left on
  // disk. The lock file gets the data file's mode (without execute bits) and,
  // where the caller may, its group (for root, its owner too), so it is open
  // to the data's writers and to no more users than the data; it is made as
  // the data file will be when there is none yet. It is never followed
  // through a symbolic link, and anything but a regular file there gives
  // kAccessDenied. The folder must exist.
  //
  // Waits as long as the lock keeps changing hands, up to
  // kLockQueueMilliseconds in all (then kQueueTimedOut), but gives kTimedOut
  // once one holder has kept it for kLockWaitMilliseconds without letting go.
  // Each holder that took the lock while others waited leaves a mark in the
  // lock file (past the bytes that are locked), by which the waiters see it
  // change hands; holders that leave none (one that took a lock nobody
  // waited for, an older version of the module) count as one holder.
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

// The variables that move the module's folders.
constexpr char kDataRootVariable[] = "ZPOPCTRL_DATA_ROOT";
constexpr char kSessionDirVariable[] = "ZPOPCTRL_SESSION_DIR";

// The folder that value, the value of the environment variable name, names:
// the value when that is an absolute path, without trailing '/' (but for the
// one that makes a root: "/", "C:/"); empty when it is empty. A relative
// value is ignored (empty too): it would name another folder for every
// current directory, which the VIP query changes, and hosts started from
// different folders would not meet. *notice (when not null) then gets the
// line to report, the first time the process meets that value, for the
// caller to report once it holds no lock; it is left alone otherwise.
std::u16string FolderFromVariable(const char* name, std::u16string value,
                                  std::u16string* notice = nullptr);

// Where a host keeps its files: $ZPOPCTRL_DATA_ROOT (read through the Env)
// as FolderFromVariable takes it, when set, else the folder of the host
// executable without its final '/' ("/" for "/host"); empty when neither can
// be had. Looked up afresh at every call.
std::u16string HostDataRoot(std::u16string* notice = nullptr);

// Numeric identifier of the calling thread (the kernel's thread id).
uint32_t CurrentThreadId();

// Identifier of the calling process.
uint32_t CurrentProcessId();

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_ENV_H_
