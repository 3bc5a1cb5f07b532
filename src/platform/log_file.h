// A text file that only grows at its end, shared by every process that logs.
//
// Writes are not buffered: each Append goes to the operating system at once,
// at the end of the file as it is then, also when other processes append to
// the same file. One Append is one write, so on a local file system a line
// handed over whole is not split by another process's line. Windows share
// modes have no POSIX form; nothing stops another process from truncating
// the file while it is open.
#ifndef ZPOPCTRL_PLATFORM_LOG_FILE_H_
#define ZPOPCTRL_PLATFORM_LOG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace popCtrl::platform {

class LogFile {
 public:
  virtual ~LogFile() = default;  // closes the file

  // Appends the bytes; false when the system refused (some may be written).
  virtual bool Append(const void* data, size_t n) = 0;
};

// Opens the file at path for appending, creating it (mode 0666 within the
// umask) when missing. A file of more than max_kept_bytes is emptied first.
// When the file is empty then (new, emptied, or empty before),
// `preamble_if_empty` is written. Both happen under an exclusive lock on the
// file, so of two processes that open one file at once only one empties it
// and only one writes the preamble. When another process holds that lock for
// longer than kLockWaitMilliseconds, both are skipped and the file is opened
// as it is.
//
// Only a regular file is opened: a symbolic link, a folder, a pipe or a
// device at path gives kAccessDenied and is left untouched, so a log cannot
// be redirected onto another file or block its writer. On failure
// *file is null.
Status OpenLogFile(const std::u16string& path, uint64_t max_kept_bytes,
                   std::string_view preamble_if_empty, std::unique_ptr<LogFile>* file);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_LOG_FILE_H_
