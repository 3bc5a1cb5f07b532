// The POSIX Env's one instance, and the process and its paths.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/module_state.h"
#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/posix/posix_io.h"

namespace popCtrl::platform {

Env* DefaultEnv() {
  static ModuleState<PlatformEnv> env;
  return &*env;
}

std::u16string PlatformEnv::ExecutablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink neither terminates the text nor reports a cut, so a count that fills the buffer is
  // taken as a failure: 4095 bytes pass, 4096 do not.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::u16string();
  buf.resize(static_cast<size_t>(n));
  return Utf8ToUtf16(buf);
}

std::u16string PlatformEnv::ModulePath() {
  Dl_info info;
  // The address of a function defined here makes dladdr name the module this code is linked into,
  // be it a shared library or the executable.
  if (::dladdr(reinterpret_cast<void*>(&DefaultEnv), &info) == 0 || info.dli_fname == nullptr)
    return std::u16string();
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved) == nullptr) return Utf8ToUtf16(info.dli_fname);
  return Utf8ToUtf16(resolved);
}

// An unset variable and an empty one both give an empty string.
std::u16string PlatformEnv::EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::u16string() : Utf8ToUtf16(value);
}

// The working directory belongs to the process, so this moves the relative paths of all its
// threads.
Status PlatformEnv::SetWorkingDirectory(const std::u16string& path) {
  if (::chdir(Utf16ToUtf8(path).c_str()) != 0) return StatusFromErrno(errno);
  return Status::kOk;
}

std::u16string_view PlatformEnv::PathSeparators() { return u"/"; }

bool PlatformEnv::IsAbsolutePath(const std::u16string& path) {
  return !path.empty() && path[0] == u'/';
}

// Works on the text alone, so the path need not exist and symbolic links are not followed. In
// "/a/b", the path "../c/./d" becomes "/a/b/../c/./d" and then "/a/c/d"; an empty path gives the
// working directory.
Status PlatformEnv::AbsolutePath(const std::u16string& path, std::u16string* out) {
  std::u16string whole;
  if (!IsAbsolutePath(path)) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return StatusFromErrno(errno);
    whole = Utf8ToUtf16(cwd) + u"/";
  }
  whole += path;
  // The components that stay, each after its "/"; ".." above the root stays
  // at the root, as the kernel resolves it.
  std::u16string normal;
  for (size_t begin = 0; begin < whole.size();) {
    size_t end = whole.find(u'/', begin);
    if (end == std::u16string::npos) end = whole.size();
    const std::u16string_view part(whole.data() + begin, end - begin);
    if (part == u"..") {
      // A non-empty normal starts with "/", so rfind finds one; on an empty one it would return
      // npos, and erase would throw.
      normal.erase(normal.empty() ? 0 : normal.rfind(u'/'));
    } else if (!part.empty() && part != u".") {
      normal += u'/';
      normal += part;
    }
    begin = end + 1;
  }
  *out = normal.empty() ? u"/" : normal;
  return Status::kOk;
}

// The kernel's thread id, not a pthread_t; in the main thread it equals the process id.
uint32_t PlatformEnv::CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

uint32_t PlatformEnv::CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

// The C++ run-time library is the process's own here, shared with the host.
void module_state_internal::ReleaseRuntime() {}

}  // namespace popCtrl::platform
