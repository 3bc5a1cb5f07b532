// POSIX implementation of Env.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <limits.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix_io.h"
#include "platform/env.h"
#include "platform/module_state.h"
#include "platform/testing.h"
#include "platform/utf.h"

namespace popCtrl::platform {

namespace {

std::string Native(const std::u16string& path) { return Utf16ToUtf8(path); }

int OpenRetry(const char* path, int flags, mode_t mode = 0) {
  return OpenRetryingEintr(path, flags | O_CLOEXEC, mode);
}


std::u16string ReadLink(const char* link) {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(link, buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::u16string();
  buf.resize(static_cast<size_t>(n));
  return Utf8ToUtf16(buf);
}

// "<path>.tmp.<pid>.<nonce>.<n>": the pid and a random nonce drawn anew in
// every process tell savers apart, the counter the saves of one process, so
// a leftover of a saver that died can never be met again by a later one.
std::string TemporaryName(const std::string& target) {
  static std::atomic<pid_t> nonce_pid{0};
  static std::atomic<uint64_t> nonce{0};
  static std::atomic<uint64_t> counter{0};
  const pid_t pid = ::getpid();
  if (nonce_pid.load(std::memory_order_acquire) != pid) {  // first save, or a forked child
    uint64_t fresh = 0;
    if (::getrandom(&fresh, sizeof fresh, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof fresh)) {
      struct timespec t;
      ::clock_gettime(CLOCK_MONOTONIC, &t);
      fresh = static_cast<uint64_t>(t.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(t.tv_sec);
    }
    nonce.store(fresh, std::memory_order_relaxed);
    nonce_pid.store(pid, std::memory_order_release);
  }
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp.%d.%016llx.%llu", static_cast<int>(pid),
                static_cast<unsigned long long>(nonce.load(std::memory_order_relaxed)),
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return target + suffix;
}

// Gives the open file (whose state is current) what it takes over from
// model: the owner, for root; else the group, where the caller may have it
// (a member of that group); then mode. Failures are passed over: the file
// keeps what it was made with, and its users find out when they open it.
void FollowFile(int fd, const struct stat& current, const struct stat& model, mode_t mode) {
  if (::geteuid() == 0) {
    if (current.st_uid != model.st_uid || current.st_gid != model.st_gid)
      ::fchown(fd, model.st_uid, model.st_gid);
  } else if (current.st_gid != model.st_gid) {
    ::fchown(fd, static_cast<uid_t>(-1), model.st_gid);
  }
  // After the owner: a change of owner may clear mode bits.
  if ((current.st_mode & 07777) != mode) ::fchmod(fd, mode);
}

// Removes "<data file>.tmp.*" beside the data file. Called with the data
// file's lock held, which every saver holds, so whatever matches was left by
// a saver that died mid-save. Once per path and load of the module:
// leftovers are only litter now, not a hazard.
void RemoveLeftoverTemporaries(const std::string& data_path) {
  static ModuleState<KeysSeen<std::string>> swept;
  if (!swept->Insert(data_path)) return;
  const size_t slash = data_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : data_path.substr(0, slash == 0 ? 1 : slash);
  const std::string prefix =
      (slash == std::string::npos ? data_path : data_path.substr(slash + 1)) + ".tmp.";
  const int dir_fd = OpenRetryingEintr(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
      ::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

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
  int fd_;
};

class PosixEnv : public Env {
 public:
  int64_t NowSeconds() override { return static_cast<int64_t>(::time(nullptr)); }

  std::u16string ExecutablePath() override { return ReadLink("/proc/self/exe"); }

  std::u16string ModulePath() override {
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&DefaultEnv), &info) == 0 || info.dli_fname == nullptr)
      return std::u16string();
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr) return Utf8ToUtf16(info.dli_fname);
    return Utf8ToUtf16(resolved);
  }

  Status Stat(const std::u16string& path, FileInfo* info) override {
    struct stat st;
    if (::stat(Native(path).c_str(), &st) != 0) return StatusFromErrno(errno);
    info->is_directory = S_ISDIR(st.st_mode);
    info->size = static_cast<uint64_t>(st.st_size);
    return Status::kOk;
  }

  Status ReadFile(const std::u16string& path, uint64_t max_bytes, Buffer* out) override {
    // O_NONBLOCK: a pipe put at a data file's path must not hang the caller
    // (regular files ignore the flag); anything but a regular file is refused.
    const int fd = OpenRetry(Native(path).c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return StatusFromErrno(errno);
    Status status = ReadOpenFile(fd, max_bytes, out);
    ::close(fd);
    return status;
  }

  Status WriteFileAtomic(const std::u16string& path, const void* data, size_t n) override {
    const std::string target = Native(path);
    std::string temp;
    int fd = -1;
    // O_EXCL stays as a last guard; a clash would need a repeated nonce.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
      temp = TemporaryName(target);
      fd = OpenRetry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return StatusFromErrno(errno);
    // The replacement keeps the permissions of the file it replaces and,
    // where it may, its group (for root, its owner too): a private file
    // stays private, and a file the users of a group share stays theirs
    // whoever of them rewrites it. Only the permission bits are kept.
    struct stat old_file, temp_file;
    if (::stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode) &&
        ::fstat(fd, &temp_file) == 0)
      FollowFile(fd, temp_file, old_file, old_file.st_mode & 0777);
    // The data reaches the disk before the rename, or a crash could leave an
    // empty file under the old name, which would load as an empty day.
    const bool written = WriteAll(fd, static_cast<const char*>(data), n) && ::fdatasync(fd) == 0;
    const int saved = errno;
    if (::close(fd) != 0 || !written) {
      ::unlink(temp.c_str());
      return written ? Status::kIoError : StatusFromErrno(saved);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      const int e = errno;
      ::unlink(temp.c_str());
      return StatusFromErrno(e);
    }
    return Status::kOk;
  }

  Status CreateNewFile(const std::u16string& path) override {
    const int fd = OpenRetry(Native(path).c_str(), O_RDWR | O_CREAT | O_EXCL, kNewFileMode);
    if (fd < 0) return StatusFromErrno(errno);
    ::close(fd);
    return Status::kOk;
  }

  Status CreateDirectories(const std::u16string& path) override {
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

  Status RemoveFile(const std::u16string& path) override {
    if (::unlink(Native(path).c_str()) != 0) return StatusFromErrno(errno);
    return Status::kOk;
  }

  Status ListFolder(const std::u16string& path, std::vector<std::u16string>* names) override {
    names->clear();
    DIR* dir = ::opendir(Native(path).c_str());
    if (dir == nullptr) return StatusFromErrno(errno);
    while (const struct dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names->push_back(Utf8ToUtf16(entry->d_name));
    }
    ::closedir(dir);
    return Status::kOk;
  }

  Status LockDataFile(const std::u16string& path, std::unique_ptr<FileLock>* lock) override {
    const std::string data = Native(path);
    const std::string lock_path = data + ".lock";
    struct stat data_st;
    const bool has_data = ::stat(data.c_str(), &data_st) == 0 && S_ISREG(data_st.st_mode);
    // Without a data file the lock file is made as the data file will be.
    const mode_t mode = has_data ? (data_st.st_mode & 0666) : kNewFileMode;
    // O_NONBLOCK: a FIFO put there must not block the open; it is refused
    // below like anything else that is not a regular file.
    const int fd = OpenRetry(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, mode);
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
        RemoveLeftoverTemporaries(data);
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
    const LockWait waited = WaitForLock([fd] { return TryOfdByteLock(fd, F_WRLCK, kHolderByte); },
                                        [fd] { return HolderMark(fd); }, kLockWaitMilliseconds,
                                        kLockQueueMilliseconds, others_waiting);
    const int e = errno;
    TryOfdByteLock(fd, F_UNLCK, kWaiterByte);
    if (waited != LockWait::kHeld) {
      ::close(fd);
      return waited == LockWait::kTimedOut        ? Status::kTimedOut
             : waited == LockWait::kQueueTimedOut ? Status::kQueueTimedOut
                                                  : StatusFromErrno(e);
    }
    LeaveHolderMark(fd);
    lock->reset(new PosixFileLock(fd));
    RemoveLeftoverTemporaries(data);
    return Status::kOk;
  }

  Status RenameFileNoReplace(const std::u16string& from, const std::u16string& to) override {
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

  std::u16string EnvironmentVariable(const char* name) override {
    const char* value = std::getenv(name);
    return value == nullptr ? std::u16string() : Utf8ToUtf16(value);
  }

  Status SetWorkingDirectory(const std::u16string& path) override {
    if (::chdir(Native(path).c_str()) != 0) return StatusFromErrno(errno);
    return Status::kOk;
  }

 private:
  static Status ReadOpenFile(int fd, uint64_t max_bytes, Buffer* out) {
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
};


}  // namespace

Env* DefaultEnv() {
  static ModuleState<PosixEnv> env;
  return &*env;
}

Status CheckFolderWritable(const std::u16string& folder) {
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

bool IsAbsolutePath(const std::u16string& path) { return !path.empty() && path[0] == u'/'; }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace popCtrl::platform
