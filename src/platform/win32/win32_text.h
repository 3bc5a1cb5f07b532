// The module's UTF-16 text and paths as the W calls of Windows take and give
// them, UTF-8 through the system's converters, and the texts the process
// asks of the system (its environment, its modules' file names).
#ifndef ZPOPCTRL_PLATFORM_WIN32_WIN32_TEXT_H_
#define ZPOPCTRL_PLATFORM_WIN32_WIN32_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win32/win32_io.h"  // <windows.h>

namespace popCtrl::platform {

// The module's text itself as the W calls take it, without a copy.
inline const wchar_t* WideChars(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Whether the text holds a zero unit, at which the W calls would cut it.
inline bool HasZeroUnit(std::u16string_view text) {
  return text.find(u'\0') != std::u16string_view::npos;
}

// The module's text as the W calls take it (both are UTF-16).
inline std::wstring WideText(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

// A module path ('/' or '\\' separators) in the form the W calls take:
// every '/' becomes '\\'.
inline std::wstring WidePath(std::u16string_view path) {
  std::wstring out = WideText(path);
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

// Length of the part of a path ('\\' separators) that names its root and is
// never created or cut: "C:\", "C:", "\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\"; 0 for a relative path.
inline size_t RootLength(const std::wstring& p) {
  auto skip_component = [&p](size_t from) {  // past the next '\\', or to the end
    const size_t sep = p.find(L'\\', from);
    return sep == std::wstring::npos ? p.size() : sep + 1;
  };
  size_t pos = 0;
  if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) return skip_component(skip_component(8));
  if (p.compare(0, 4, L"\\\\?\\") == 0 || p.compare(0, 4, L"\\\\.\\") == 0) {
    pos = 4;
  } else if (p.compare(0, 2, L"\\\\") == 0) {
    return skip_component(skip_component(2));
  }
  if (p.size() >= pos + 2 && p[pos + 1] == L':') {
    pos += 2;
    if (p.size() > pos && p[pos] == L'\\') ++pos;
    return pos;
  }
  if (pos == 0 && !p.empty() && p[0] == L'\\') return 1;
  return pos;
}

// The path with trailing separators removed, its root kept whole.
inline std::wstring WithoutTrailingSeparators(std::wstring p) {
  const size_t root = RootLength(p);
  while (p.size() > root && p.size() > 1 && p.back() == L'\\') p.pop_back();
  return p;
}

// WidePath without a block of the heap when the path is of a usual length
// (a save converts four of them); cut at a zero unit as a C string is.
class WidePathText {
 public:
  explicit WidePathText(std::u16string_view path) {
    wchar_t* out = small_;
    if (path.size() >= sizeof small_ / sizeof small_[0]) {
      large_.resize(path.size());
      out = large_.data();
    }
    for (size_t i = 0; i < path.size(); ++i) out[i] = path[i] == u'/' ? L'\\' : path[i];
    out[path.size()] = L'\0';
    text_ = out;
  }
  WidePathText(const WidePathText&) = delete;
  WidePathText& operator=(const WidePathText&) = delete;

  const wchar_t* c_str() const { return text_; }

 private:
  wchar_t small_[512];   // the path, when it fits with its terminator
  std::wstring large_;   // the path otherwise
  const wchar_t* text_;  // one of the two
};

// Text a W call returned, as the module's UTF-16.
inline std::u16string FromWide(const wchar_t* text, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}
inline std::u16string FromWide(const std::wstring& text) {
  return FromWide(text.data(), text.size());
}

// A path a W call returned, in the module's form: every '\\' becomes '/'.
inline std::u16string ModulePathFromWide(const wchar_t* path, size_t n) {
  std::u16string out = FromWide(path, n);
  for (char16_t& c : out) {
    if (c == u'\\') c = u'/';
  }
  return out;
}

// UTF-8 to UTF-16 and back with the system's converters; ill-formed input
// becomes U+FFFD.
inline std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}
inline std::string Utf8FromWide(const wchar_t* text, size_t n) {
  if (n == 0) return std::string();
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr, nullptr);
  return out;
}
inline std::string Utf8FromWide(const std::wstring& text) {
  return Utf8FromWide(text.data(), text.size());
}

// The process's environment variable, UTF-8 decoded; empty when unset or
// set to nothing. The process's own, whatever Env is installed.
inline std::u16string ProcessEnvironmentVariable(const char* name) {
  const std::wstring wide_name = WideFromUtf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    if (n == 0) return std::u16string();  // unset, or set to nothing
    // A short buffer gives the size needed with the terminator.
    if (n < value.size()) return FromWide(value.data(), n);
    value.resize(n);
  }
}

// The full path of the module's file (null: the process's executable) as
// the system gives it, in a buffer grown as needed (paths may pass
// MAX_PATH); empty when it cannot be had.
inline std::wstring ModuleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    // A cut-off name fills the buffer exactly.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 65536) return std::wstring();
    path.resize(path.size() * 2);
  }
}

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_WIN32_WIN32_TEXT_H_
