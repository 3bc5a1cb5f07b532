// Files and folders: the types of the whole-file calls of Env (env.h), the
// bounds of a data file's lock, and raw file handles.
//
// Paths are UTF-16 with '/' separators ('\\' too on Windows). No call throws
// and no platform error escapes: each reports a Status (status.h).
//
// Raw handles are for the few users that keep a file open across several
// calls (the file object of the support library); everything else reads and
// saves whole files through Env. A handle belongs to one thread at a time and
// to whoever opened it, who closes it.
//
// What the POSIX form cannot match: Windows share modes have no POSIX
// equivalent, so FileShare is accepted and not enforced (other processes may
// open the file however they like). A temporary file is unlinked as soon as
// it is created, which gives the Windows delete-on-close lifetime (no one can
// open it by name, it disappears with the last handle, also after a crash);
// the price is that its path no longer names it while it is open.
#ifndef ZPOPCTRL_PLATFORM_FILE_H_
#define ZPOPCTRL_PLATFORM_FILE_H_

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace popCtrl::platform {

struct FileInfo {
  bool is_directory = false;
  uint64_t size = 0;  // bytes
};

// One entry of a folder.
struct FolderEntry {
  std::u16string name;        // its file name, without the folder
  bool is_directory = false;  // a folder (not one a symbolic link leads to)
};

// An exclusive advisory lock on a data file's lock file, held until
// destruction. It excludes other processes and also other holders in the
// same process.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// How long one holder of a lock (another process, or another holder in this
// one) is waited for, at most. Past it the caller skips what it wanted to do
// under the lock: no call of the module waits on another process without
// bound.
constexpr uint32_t kLockWaitMilliseconds = 250;

// How long a data file's lock is waited for in all while it keeps changing
// hands: a queue of writers that moves is waited through, since each of them
// lets go within moments, but not for longer than this.
constexpr uint32_t kLockQueueMilliseconds = 3000;

// An open file, or kInvalidFileHandle.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;

enum class FileAccess { kRead, kReadWrite };
enum class FileCreation {
  kOpenExisting,  // kNotFound when missing
  kCreateAlways,  // created, or truncated to 0 bytes when it exists
};
enum class FileShare { kReadWrite, kRead, kNone };  // not enforced, see above
enum class SeekOrigin { kBegin, kCurrent, kEnd };

struct FileOpenOptions {
  FileAccess access = FileAccess::kRead;
  FileCreation creation = FileCreation::kOpenExisting;
  FileShare share = FileShare::kReadWrite;
  // Read-write, always created, private to the process and gone when closed;
  // access, creation and share are then ignored.
  bool temporary = false;
};

// Opens the file at path. Only regular files open: a folder, a device or a
// pipe gives kAccessDenied (and a pipe never blocks the call). On failure
// *file is kInvalidFileHandle.
Status OpenFileHandle(const std::u16string& path, const FileOpenOptions& options,
                      FileHandle* file);

// Reads up to count bytes at the file position and moves it past them. Fewer
// bytes than asked (*done) only at the end of the file; kOk with *done 0 at
// the end. *done counts what was read also on failure.
Status ReadFileHandle(FileHandle file, void* buffer, uint32_t count, uint32_t* done);

// Writes all count bytes at the file position (extending the file as needed)
// unless the platform refuses; *done counts what was written.
Status WriteFileHandle(FileHandle file, const void* buffer, uint32_t count, uint32_t* done);

// Moves the file position by distance from origin; *position (when not null)
// receives the new position. A position before the start gives kIoError and
// leaves the position unchanged; one past the end is allowed.
Status SeekFileHandle(FileHandle file, int64_t distance, SeekOrigin origin, int64_t* position);

// The file position, as a move by 0 from the current position.
inline Status TellFileHandle(FileHandle file, int64_t* position) {
  return SeekFileHandle(file, 0, SeekOrigin::kCurrent, position);
}

// Sets the file's size to size bytes (cutting or zero-extending); the file
// position is not moved. Needs write access.
Status SetFileHandleSize(FileHandle file, int64_t size);

// The file's size in bytes.
Status GetFileHandleSize(FileHandle file, int64_t* size);

// Hands written data to the storage device (fsync) before returning.
// kAccessDenied, doing nothing, for a handle opened without write access.
Status FlushFileHandle(FileHandle file);

// Closes the handle; it is invalid afterwards even when closing failed (the
// failure then means that written data may be lost).
Status CloseFileHandle(FileHandle file);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_FILE_H_
