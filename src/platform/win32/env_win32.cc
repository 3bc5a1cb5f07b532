// The Win32 Env's one instance, and the process and its paths.
#include <string>
#include <utility>

#include "platform/module_state.h"
#include "platform/platform_env.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"

// The C++ run-time library's call that gives back its pool for exceptions
// thrown while memory is short, which it takes at start-up and otherwise
// keeps for good.
namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx

namespace popCtrl::platform {

Env* DefaultEnv() {
  static ModuleState<PlatformEnv> env;
  return &*env;
}

std::u16string PlatformEnv::ExecutablePath() {
  const std::wstring path = ModuleFileName(nullptr);
  return ModulePathFromWide(path.data(), path.size());
}

std::u16string PlatformEnv::ModulePath() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&DefaultEnv), &module))
    return std::u16string();
  const std::wstring path = ModuleFileName(module);
  return ModulePathFromWide(path.data(), path.size());
}

std::u16string PlatformEnv::EnvironmentVariable(const char* name) {
  return ProcessEnvironmentVariable(name);
}

Status PlatformEnv::SetWorkingDirectory(const std::u16string& path) {
  return ::SetCurrentDirectoryW(WidePath(path).c_str()) ? Status::kOk : LastErrorStatus();
}

std::u16string_view PlatformEnv::PathSeparators() { return u"/\\"; }

bool PlatformEnv::IsAbsolutePath(const std::u16string& path) {
  auto separator = [](char16_t c) { return c == u'/' || c == u'\\'; };
  if (path.size() >= 3 && path[1] == u':' && separator(path[2])) {
    const char16_t drive = static_cast<char16_t>(path[0] | 0x20);
    return drive >= u'a' && drive <= u'z';
  }
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

Status PlatformEnv::AbsolutePath(const std::u16string& path, std::u16string* out) {
  const std::wstring wide = WidePath(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return LastErrorStatus();
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);  // n counts the terminator when the buffer was too small
  }
  full = WithoutTrailingSeparators(std::move(full));
  *out = ModulePathFromWide(full.data(), full.size());
  return Status::kOk;
}

uint32_t PlatformEnv::CurrentThreadId() { return static_cast<uint32_t>(::GetCurrentThreadId()); }

uint32_t PlatformEnv::CurrentProcessId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

// The module links its own copy of the C++ run-time library, which each load
// starts afresh: what that copy keeps would stay behind at every unload.
void module_state_internal::ReleaseRuntime() { __gnu_cxx::__freeres(); }

}  // namespace popCtrl::platform
