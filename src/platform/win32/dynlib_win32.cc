// Win32 run-time loading: LoadLibraryExW, GetProcAddress, FreeLibrary.
#include <string>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"

namespace popCtrl::platform {

namespace {

// The system's text for the error, UTF-8, without the line end it carries.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) message = Utf8FromWide(text, n);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '\t'))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(error);
  return message;
}

// A full path of the platform's own form, which the loader needs to find a
// library by its folder; a bare file name stays as it is.
std::wstring LoaderPath(const std::u16string& path) {
  std::wstring native = WidePath(path);
  if (native.find_first_of(L"\\:") == std::wstring::npos) return native;
  const DWORD n = ::GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
  if (n == 0) return native;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(native.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return native;
  full.resize(got);
  return full;
}

}  // namespace

std::u16string PlatformEnv::SharedLibraryFileName(const std::u16string& name, int) {
  return name + u".dll";
}

LibraryHandle PlatformEnv::LoadSharedLibrary(const std::u16string& path, std::string* error) {
  const std::wstring native = LoaderPath(path);
  // A path: the library's own folder is searched for what it needs, which
  // the system does only for a full path.
  const DWORD flags =
      native.find_first_of(L"\\:") != std::wstring::npos ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  // No message box for a missing library or drive: the caller reports it.
  DWORD old_mode = 0;
  const bool mode_set =
      ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode) != 0;
  HMODULE library = ::LoadLibraryExW(native.c_str(), nullptr, flags);
  const DWORD load_error = ::GetLastError();
  if (mode_set) ::SetThreadErrorMode(old_mode, nullptr);
  if (library == nullptr && error != nullptr)
    *error = Utf16ToUtf8(path) + ": " + SystemMessage(load_error);
  return reinterpret_cast<LibraryHandle>(library);
}

std::u16string PlatformEnv::LibraryFilePath(LibraryHandle library) {
  if (library == nullptr) return std::u16string();
  const std::wstring path = ModuleFileName(static_cast<HMODULE>(library));
  return ModulePathFromWide(path.data(), path.size());
}

void* PlatformEnv::FindSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void PlatformEnv::FreeSharedLibrary(LibraryHandle library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

bool PlatformEnv::IsSharedLibraryLoaded(const std::u16string& path) {
  // Takes no reference: the handle is only looked at.
  return ::GetModuleHandleW(LoaderPath(path).c_str()) != nullptr;
}

}  // namespace popCtrl::platform
