// Windows profile strings: the system's own calls, given the file's full path.
#include <string>
#include <vector>

#include "platform/platform_env.h"
#include "platform/portable/profile_reader.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"

namespace popCtrl::platform {

namespace {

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

// Where the system is not asked and the default is the answer: a file that
// cannot be named or is over the size limit, or a section or key with a zero
// unit, which no line of a file can hold.
bool Unanswerable(const std::u16string& section, const std::u16string& key,
                  const std::u16string& file) {
  if (file.empty() || HasZeroUnit(section) || HasZeroUnit(key)) return true;
  FileInfo info;
  return Env::Get()->Stat(file, &info) == Status::kOk && info.size > kMaxProfileFileBytes;
}

}  // namespace

uint32_t PlatformEnv::ReadProfileString(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& default_value, char16_t* buffer,
                                        uint32_t size, const std::u16string& path) {
  if (buffer == nullptr || size == 0) return 0;
  // One unit holds only the terminator, whatever the file says; and the
  // system writes a unit before the buffer for a quoted empty text then
  // (seen under Wine), so it is not asked.
  if (size == 1) {
    buffer[0] = u'\0';
    return 0;
  }
  const std::u16string file = FullProfilePath(path);
  if (Unanswerable(section, key, file))
    return profile_reader::CopyDefault(default_value, buffer, size);
  return ::GetPrivateProfileStringW(WideChars(section), WideChars(key), WideChars(default_value),
                                    reinterpret_cast<wchar_t*>(buffer), size, WideChars(file));
}

int32_t PlatformEnv::ReadProfileInt(const std::u16string& section, const std::u16string& key,
                                    int32_t default_value, const std::u16string& path) {
  const std::u16string file = FullProfilePath(path);
  if (Unanswerable(section, key, file)) return default_value;
  return static_cast<int32_t>(
      ::GetPrivateProfileIntW(WideChars(section), WideChars(key), default_value, WideChars(file)));
}

}  // namespace popCtrl::platform
