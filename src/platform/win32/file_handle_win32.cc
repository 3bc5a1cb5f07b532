// Win32 file handles: a handle is the kernel file HANDLE. Share modes are
// the system's own and are enforced against every other opener.
#include <string>

#include "platform/platform_env.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"

namespace popCtrl::platform {

namespace {

bool ValidHandle(FileHandle file) { return file != kInvalidFileHandle && file != 0; }

HANDLE Native(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

DWORD ShareMode(FileShare share) {
  switch (share) {
    case FileShare::kReadWrite:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case FileShare::kRead:
      return FILE_SHARE_READ;
    case FileShare::kNone:
      break;
  }
  return 0;
}

}  // namespace

Status PlatformEnv::OpenFileHandle(const std::u16string& path, const FileOpenOptions& options,
                                   FileHandle* file) {
  *file = kInvalidFileHandle;
  if (path.empty() || path.find(u'\0') != std::u16string::npos) return Status::kNotFound;

  DWORD access = GENERIC_READ;
  DWORD share = 0;
  DWORD creation = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (options.temporary) {
    // Shared with no one, so nobody else can open it by name, and deleted by
    // the system when its handle closes, also when the process dies.
    access = GENERIC_READ | GENERIC_WRITE;
    creation = CREATE_ALWAYS;
    flags =
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_FLAG_DELETE_ON_CLOSE;
  } else {
    if (options.access == FileAccess::kReadWrite) access |= GENERIC_WRITE;
    if (options.creation == FileCreation::kCreateAlways) creation = CREATE_ALWAYS;
    share = ShareMode(options.share);
  }

  // Opening a folder without FILE_FLAG_BACKUP_SEMANTICS fails with access
  // denied; a device or a pipe opens without waiting and is refused here.
  HANDLE handle =
      ::CreateFileW(WidePath(path).c_str(), access, share, nullptr, creation, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorStatus();
  if (!IsRegularFile(handle)) {
    ::CloseHandle(handle);
    return Status::kAccessDenied;
  }
  *file = reinterpret_cast<FileHandle>(handle);
  return Status::kOk;
}

Status PlatformEnv::ReadFileHandle(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (!ValidHandle(file)) return Status::kIoError;
  char* p = static_cast<char*>(buffer);
  while (*done < count) {
    DWORD r = 0;
    if (!::ReadFile(Native(file), p + *done, count - *done, &r, nullptr)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return LastErrorStatus();
    }
    if (r == 0) break;  // end of file
    *done += r;
  }
  return Status::kOk;
}

Status PlatformEnv::WriteFileHandle(FileHandle file, const void* buffer, uint32_t count,
                                    uint32_t* done) {
  *done = 0;
  if (!ValidHandle(file)) return Status::kIoError;
  const char* p = static_cast<const char*>(buffer);
  while (*done < count) {
    DWORD w = 0;
    if (!::WriteFile(Native(file), p + *done, count - *done, &w, nullptr)) return LastErrorStatus();
    if (w == 0) return Status::kIoError;
    *done += w;
  }
  return Status::kOk;
}

Status PlatformEnv::SeekFileHandle(FileHandle file, int64_t distance, SeekOrigin origin,
                                   int64_t* position) {
  if (!ValidHandle(file)) return Status::kIoError;
  DWORD method = FILE_BEGIN;
  if (origin == SeekOrigin::kCurrent) method = FILE_CURRENT;
  if (origin == SeekOrigin::kEnd) method = FILE_END;
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER result;
  // A position before the start fails (ERROR_NEGATIVE_SEEK) without moving.
  if (!::SetFilePointerEx(Native(file), move, &result, method)) return LastErrorStatus();
  if (position != nullptr) *position = static_cast<int64_t>(result.QuadPart);
  return Status::kOk;
}

Status PlatformEnv::SetFileHandleSize(FileHandle file, int64_t size) {
  if (!ValidHandle(file) || size < 0) return Status::kIoError;
  // Sets the end of file by the handle's information, which, unlike
  // SetEndOfFile, leaves the file position where it is.
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  if (!::SetFileInformationByHandle(Native(file), FileEndOfFileInfo, &end, sizeof end))
    return LastErrorStatus();
  return Status::kOk;
}

Status PlatformEnv::GetFileHandleSize(FileHandle file, int64_t* size) {
  if (!ValidHandle(file)) return Status::kIoError;
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(Native(file), &bytes)) return LastErrorStatus();
  *size = static_cast<int64_t>(bytes.QuadPart);
  return Status::kOk;
}

Status PlatformEnv::FlushFileHandle(FileHandle file) {
  if (!ValidHandle(file)) return Status::kIoError;
  // The system refuses (ERROR_ACCESS_DENIED) a handle without write access
  // before it touches the disk.
  return ::FlushFileBuffers(Native(file)) ? Status::kOk : LastErrorStatus();
}

// The system has no flush of data alone.
Status PlatformEnv::SyncFileHandleData(FileHandle file) {
  if (!ValidHandle(file)) return Status::kIoError;
  return ::FlushFileBuffers(Native(file)) ? Status::kOk : LastErrorStatus();
}

Status PlatformEnv::CloseFileHandle(FileHandle file) {
  if (!ValidHandle(file)) return Status::kIoError;
  return ::CloseHandle(Native(file)) ? Status::kOk : LastErrorStatus();
}

}  // namespace popCtrl::platform
