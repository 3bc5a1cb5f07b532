// Windows profile strings: the system's own calls, given the file's full path.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/win32/win32_io.h"

namespace popCtrl::platform {

namespace {

// The longest value LookupProfileValue reads whole, in units: as much as a
// file our own reader takes could hold.
constexpr uint32_t kMaxLookupUnits = kMaxProfileFileBytes / 2;

// The file's full path with backslashes: the profile calls look for a
// relative one in the Windows folder, the module means the current
// directory. Empty when there is none (an empty path, a zero unit), and then
// the file is missing.
std::u16string FullProfilePath(const std::u16string& path) {
  if (path.empty() || HasZeroUnit(path)) return std::u16string();
  std::u16string native(path);
  for (char16_t& c : native) {
    if (c == u'/') c = u'\\';
  }
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetFullPathNameW(WideChars(native), static_cast<DWORD>(buffer.size()),
                                       buffer.data(), nullptr);
    if (n == 0) return std::u16string();
    if (n < buffer.size())
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    buffer.resize(n);  // n counts the terminator when the buffer is short
  }
}

// Where the system would not be asked at all: a file that cannot be named, or
// a section or key with a zero unit, which no line of a file can hold.
bool Unanswerable(const std::u16string& section, const std::u16string& key,
                  const std::u16string& file) {
  return file.empty() || HasZeroUnit(section) || HasZeroUnit(key);
}

// The default as the system gives it for a missing key: trailing spaces
// (not tabs) stripped, cut to the buffer.
uint32_t CopyDefault(const std::u16string& default_value, char16_t* buffer, uint32_t size) {
  size_t n = default_value.size();
  while (n > 0 && default_value[n - 1] == u' ') --n;
  const auto copied = static_cast<uint32_t>(n < size ? n : size - 1);
  default_value.copy(buffer, copied);
  buffer[copied] = u'\0';
  return copied;
}

// The whole text GetPrivateProfileStringW gives for the key with this
// default: a result of size - 1 may have been cut, so the buffer grows until
// it is not (or reaches kMaxLookupUnits).
std::u16string ReadWhole(const std::u16string& section, const std::u16string& key,
                         const std::u16string& default_value, const std::u16string& file) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    const auto size = static_cast<DWORD>(buffer.size());
    const DWORD n = ::GetPrivateProfileStringW(
        WideChars(section), WideChars(key), WideChars(default_value), buffer.data(), size, WideChars(file));
    if (n + 1 < size || size >= kMaxLookupUnits)
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    buffer.resize(size * 2);
  }
}

}  // namespace

uint32_t ReadProfileString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& default_value, char16_t* buffer, uint32_t size,
                           const std::u16string& path) {
  if (buffer == nullptr || size == 0) return 0;
  const std::u16string file = FullProfilePath(path);
  if (Unanswerable(section, key, file)) return CopyDefault(default_value, buffer, size);
  return ::GetPrivateProfileStringW(WideChars(section), WideChars(key), WideChars(default_value),
                                    reinterpret_cast<wchar_t*>(buffer), size, WideChars(file));
}

int32_t ReadProfileInt(const std::u16string& section, const std::u16string& key,
                       int32_t default_value, const std::u16string& path) {
  const std::u16string file = FullProfilePath(path);
  if (Unanswerable(section, key, file)) return default_value;
  return static_cast<int32_t>(
      ::GetPrivateProfileIntW(WideChars(section), WideChars(key), default_value, WideChars(file)));
}

bool LookupProfileValue(const std::u16string& section, const std::u16string& key,
                        const std::u16string& path, std::u16string* value) {
  const std::u16string file = FullProfilePath(path);
  if (Unanswerable(section, key, file)) return false;
  // The system gives the default for a missing key and does not say so. A
  // present value reads the same whatever the default, so only a missing one
  // comes back as each of two different defaults. (A file rewritten
  // between the two reads is seen once old and once new.)
  const std::u16string first(1, u'\x01');
  const std::u16string second(1, u'\x02');
  std::u16string text = ReadWhole(section, key, first, file);
  if (text == first) {
    text = ReadWhole(section, key, second, file);
    if (text == second) return false;
  }
  *value = std::move(text);
  return true;
}

}  // namespace popCtrl::platform
