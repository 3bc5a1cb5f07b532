// POSIX implementation of Env.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <limits.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/posix_io.h"
#include "platform/env.h"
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

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // Unlocked before the close: a child forked meanwhile holds a copy of the
  // description, which would keep the lock for the child's whole life.
  ~PosixFileLock() override {
    ::flock(fd_, LOCK_UN);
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
    static std::atomic<uint32_t> counter{0};
    const std::string temp = target + ".tmp." + std::to_string(::getpid()) + "." +
                             std::to_string(counter.fetch_add(1));
    const int fd = OpenRetry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return StatusFromErrno(errno);
    // The replacement keeps the mode of the file it replaces (and, for root,
    // its owner), so a private file does not become readable by others.
    struct stat old_file;
    if (::stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
      ::fchmod(fd, old_file.st_mode & 07777);
      if (::geteuid() == 0) ::fchown(fd, old_file.st_uid, old_file.st_gid);
    }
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
    const int fd = OpenRetry(Native(path).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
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
      if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return StatusFromErrno(errno);
    }
    if (::stat(p.c_str(), &st) != 0) return StatusFromErrno(errno);
    return S_ISDIR(st.st_mode) ? Status::kOk : Status::kAlreadyExists;
  }

  Status RemoveFile(const std::u16string& path) override {
    if (::unlink(Native(path).c_str()) != 0) return StatusFromErrno(errno);
    return Status::kOk;
  }

  Status LockFile(const std::u16string& path, std::unique_ptr<FileLock>* lock) override {
    const int fd = OpenRetry(Native(path).c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return StatusFromErrno(errno);
    // flock locks belong to the open file description, so two holders in one
    // process exclude each other as two processes do.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return StatusFromErrno(e);
    }
    lock->reset(new PosixFileLock(fd));
    return Status::kOk;
  }

  Status SetCurrentDirectory(const std::u16string& path) override {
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

PosixEnv* PosixInstance() {
  static PosixEnv* env = new PosixEnv();  // never destroyed: used at exit too
  return env;
}

std::atomic<Env*> g_override{nullptr};

}  // namespace

Buffer::~Buffer() { std::free(data_); }

bool Buffer::Resize(size_t n) {
  if (n > capacity_) {
    const size_t rounded = (n + 63) & ~static_cast<size_t>(63);
    void* block = std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
    if (block == nullptr) return false;
    std::free(data_);
    data_ = static_cast<char*>(block);
    capacity_ = rounded;
  }
  size_ = n;
  return true;
}

Env* Env::Get() {
  Env* env = g_override.load(std::memory_order_acquire);
  return env != nullptr ? env : PosixInstance();
}

Env* DefaultEnv() { return PosixInstance(); }

void SetEnvForTesting(Env* env) { g_override.store(env, std::memory_order_release); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace popCtrl::platform
