// The POSIX whole-file calls, folders, and the primitives of the atomic save.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/posix/posix_io.h"

namespace popCtrl::platform {

namespace {

std::string Native(const std::u16string& path) { return Utf16ToUtf8(path); }

int OpenRetry(const char* path, int flags, mode_t mode = 0) {
  return OpenRetryingEintr(path, flags | O_CLOEXEC, mode);
}

Status ReadOpenFile(int fd, uint64_t max_bytes, Buffer* out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return Status::kAccessDenied;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_bytes) return Status::kTooLarge;
  if (!out->Resize(static_cast<size_t>(size))) return Status::kIoError;
  size_t got = 0;
  while (got < size) {
    ssize_t r = ::read(fd, out->data() + got, size - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    if (r == 0) return Status::kIoError;  // shrank under us
    got += static_cast<size_t>(r);
  }
  return Status::kOk;
}

}  // namespace

Status PlatformEnv::Stat(const std::u16string& path, FileInfo* info) {
  struct stat st;
  if (::stat(Native(path).c_str(), &st) != 0) return StatusFromErrno(errno);
  info->is_directory = S_ISDIR(st.st_mode);
  info->size = static_cast<uint64_t>(st.st_size);
  return Status::kOk;
}

Status PlatformEnv::ReadFile(const std::u16string& path, uint64_t max_bytes, Buffer* out) {
  // O_NONBLOCK: a pipe put at a data file's path must not hang the caller
  // (regular files ignore the flag); anything but a regular file is refused.
  const int fd = OpenRetry(Native(path).c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return StatusFromErrno(errno);
  Status status = ReadOpenFile(fd, max_bytes, out);
  ::close(fd);
  return status;
}

Status PlatformEnv::CreateNewFile(const std::u16string& path) {
  const int fd = OpenRetry(Native(path).c_str(), O_RDWR | O_CREAT | O_EXCL, kNewFileMode);
  if (fd < 0) return StatusFromErrno(errno);
  ::close(fd);
  return Status::kOk;
}

Status PlatformEnv::CreateDirectories(const std::u16string& path) {
  std::string p = Native(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return Status::kNotFound;
  struct stat st;
  if (::stat(p.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? Status::kOk : Status::kAlreadyExists;
  // Create each missing level from the top down; a level that another
  // process creates meanwhile is fine.
  for (size_t pos = 1; pos <= p.size(); ++pos) {
    if (pos != p.size() && p[pos] != '/') continue;
    const std::string level = p.substr(0, pos);
    if (::mkdir(level.c_str(), kNewFolderMode) != 0 && errno != EEXIST)
      return StatusFromErrno(errno);
  }
  if (::stat(p.c_str(), &st) != 0) return StatusFromErrno(errno);
  return S_ISDIR(st.st_mode) ? Status::kOk : Status::kAlreadyExists;
}

Status PlatformEnv::RemoveFile(const std::u16string& path) {
  if (::unlink(NativePath(path).c_str()) != 0) return StatusFromErrno(errno);
  return Status::kOk;
}

Status PlatformEnv::RenameFileNoReplace(const std::u16string& from, const std::u16string& to) {
  const std::string source = Native(from);
  const std::string target = Native(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return Status::kOk;
  if (errno != EINVAL && errno != ENOSYS) return StatusFromErrno(errno);
  // File systems without the flag: a hard link fails on an existing name.
  if (::link(source.c_str(), target.c_str()) != 0) return StatusFromErrno(errno);
  ::unlink(source.c_str());
  return Status::kOk;
}

Status PlatformEnv::ListFolder(const std::u16string& folder, const std::u16string& prefix,
                               std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::string native_prefix = Native(prefix);
  const int dir_fd = OpenRetry(Native(folder).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd < 0) return StatusFromErrno(errno);
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(dir_fd);
    return StatusFromErrno(e);
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (std::strncmp(entry->d_name, native_prefix.c_str(), native_prefix.size()) != 0) continue;
    FolderEntry found;
    found.name = Utf8ToUtf16(entry->d_name);
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      found.is_directory =
          ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    } else {
      found.is_directory = entry->d_type == DT_DIR;
    }
    entries->push_back(std::move(found));
  }
  ::closedir(dir);
  return Status::kOk;
}

Status PlatformEnv::CheckFolderWritable(const std::u16string& folder) {
  std::string path = Native(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Status::kAlreadyExists;
      // The effective ids, which the module's writes will use.
      return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0
                 ? Status::kOk
                 : StatusFromErrno(errno);
    }
    if (errno != ENOENT) return StatusFromErrno(errno);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return Status::kNotFound;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

Status PlatformEnv::CreateSaveFile(const std::u16string& path, const std::u16string& replaced,
                                   FileHandle* file) {
  *file = kInvalidFileHandle;
  const int fd = OpenRetry(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
  if (fd < 0) return StatusFromErrno(errno);
  // The replacement keeps the permissions of the file it replaces and,
  // where it may, its group (for root, its owner too): a private file
  // stays private, and a file the users of a group share stays theirs
  // whoever of them rewrites it. Only the permission bits are kept.
  struct stat old_file, new_file;
  if (::stat(NativePath(replaced).c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode) &&
      ::fstat(fd, &new_file) == 0)
    FollowFile(fd, new_file, old_file, old_file.st_mode & 0777);
  *file = fd;
  return Status::kOk;
}

Status PlatformEnv::RenameOver(const std::u16string& from, const std::u16string& to) {
  if (::rename(NativePath(from).c_str(), NativePath(to).c_str()) != 0)
    return StatusFromErrno(errno);
  return Status::kOk;
}

uint64_t PlatformEnv::RandomNonce() {
  uint64_t nonce = 0;
  if (::getrandom(&nonce, sizeof nonce, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof nonce))
    return nonce;
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(t.tv_sec);
}

}  // namespace popCtrl::platform
