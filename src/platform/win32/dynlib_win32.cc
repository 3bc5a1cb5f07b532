// Win32 run-time loading: LoadLibraryExW, GetProcAddress, FreeLibrary.
#include <string>

#include "platform/dynlib.h"
#include "platform/utf.h"
#include "platform/win32/win32_io.h"

namespace popCtrl::platform {

namespace {

thread_local std::string t_last_error;  // why the calling thread's last load failed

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

}  // namespace

std::u16string SharedLibraryFileName(const std::u16string& name, int) { return name + u".dll"; }

LibraryHandle LoadSharedLibrary(const std::u16string& path) {
  std::wstring native = WidePath(path);
  DWORD flags = 0;
  if (native.find_first_of(L"\\:") != std::wstring::npos) {
    // A path: the library's own folder is searched for what it needs, which
    // the system does only for a full path.
    flags = LOAD_WITH_ALTERED_SEARCH_PATH;
    const DWORD n = ::GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
    if (n > 0) {
      std::wstring full(n, L'\0');
      const DWORD got = ::GetFullPathNameW(native.c_str(), n, full.data(), nullptr);
      if (got > 0 && got < n) {
        full.resize(got);
        native = full;
      }
    }
  }
  // No message box for a missing library or drive: the caller reports it.
  DWORD old_mode = 0;
  const bool mode_set =
      ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode) != 0;
  HMODULE library = ::LoadLibraryExW(native.c_str(), nullptr, flags);
  const DWORD error = ::GetLastError();
  if (mode_set) ::SetThreadErrorMode(old_mode, nullptr);
  if (library == nullptr) t_last_error = Utf16ToUtf8(path) + ": " + SystemMessage(error);
  return reinterpret_cast<LibraryHandle>(library);
}

std::string LastLoadError() { return t_last_error; }

std::u16string LibraryFilePath(LibraryHandle library) {
  if (library == nullptr) return std::u16string();
  const std::wstring path = ModuleFileName(static_cast<HMODULE>(library));
  return ModulePathFromWide(path.data(), path.size());
}

void* FindSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeSharedLibrary(LibraryHandle library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace popCtrl::platform
