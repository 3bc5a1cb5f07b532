// Windows registry: HKEY_LOCAL_MACHINE is the system's, in its 32-bit view,
// unless ZPOPCTRL_HKLM names a hive file (registry_hive_keys.h), which tests
// and portable installs use as the POSIX registry uses its own.
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_env.h"
#include "platform/portable/registry_hive.h"
#include "platform/portable/registry_hive_keys.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"

namespace popCtrl::platform {

// Our constants are the system's, so codes and rights pass through as they are.
static_assert(kErrorSuccess == ERROR_SUCCESS && kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED &&
              kErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
              kErrorMoreData == ERROR_MORE_DATA &&
              kErrorRegistryIoFailed == ERROR_REGISTRY_IO_FAILED);
static_assert(kRegNone == REG_NONE && kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ &&
              kRegBinary == REG_BINARY && kRegDword == REG_DWORD && kRegMultiSz == REG_MULTI_SZ &&
              kRegQword == REG_QWORD);
static_assert(kKeyRead == KEY_READ && kKeyWrite == KEY_WRITE && kKeySetValue == KEY_SET_VALUE &&
              kKeyCreateSubKey == KEY_CREATE_SUB_KEY && kKeyWow64_32Key == KEY_WOW64_32KEY);

namespace {

bool IsStringType(uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The folder a rewrite of the file at path would create its temporary file
// in, in a form GetFileAttributesW takes: "C:/" rather than "C:", which would
// name the drive's current directory.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  if (slash == std::u16string::npos) {
    return path.size() >= 2 && path[1] == u':' ? path.substr(0, 2) : u".";
  }
  if (slash == 0 || path[slash - 1] == u':') return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

class SystemRegistryKey : public RegistryKey {
 public:
  explicit SystemRegistryKey(HKEY key) : key_(key) {}
  ~SystemRegistryKey() override { ::RegCloseKey(key_); }
  SystemRegistryKey(const SystemRegistryKey&) = delete;
  SystemRegistryKey& operator=(const SystemRegistryKey&) = delete;

  int32_t QueryValue(const std::u16string& name, uint32_t* type, void* data,
                     uint32_t* size) override {
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    if (HasZeroUnit(name)) return kErrorFileNotFound;
    // Whatever the system leaves alone stays as the caller gave it.
    DWORD win_type = type != nullptr ? *type : 0;
    DWORD win_size = size != nullptr ? *size : 0;
    const LONG result =
        ::RegQueryValueExW(key_, WideChars(name), nullptr, type != nullptr ? &win_type : nullptr,
                           static_cast<BYTE*>(data), size != nullptr ? &win_size : nullptr);
    if (type != nullptr) *type = win_type;
    if (size != nullptr) *size = win_size;
    return result;
  }

  int32_t SetValue(const std::u16string& name, uint32_t type, const void* data,
                   uint32_t size) override {
    if ((data == nullptr && size > 0) || HasZeroUnit(name)) return kErrorInvalidParameter;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    std::vector<BYTE> copy;
    if (IsStringType(type) && size > 0) {
      // Text whose size leaves out its terminator gets one added when the
      // unit after it is zero: the system reads past the caller's bytes to
      // see. A copy followed by a unit that is not zero is stored as given.
      copy.assign(bytes, bytes + size);
      copy.insert(copy.end(), 2, 0xFF);
      bytes = copy.data();
    }
    static const BYTE kNothing = 0;
    return ::RegSetValueExW(key_, WideChars(name), 0, type, bytes != nullptr ? bytes : &kNothing,
                            size);
  }

 private:
  const HKEY key_;  // open handle, closed with the object
};

}  // namespace

bool PlatformEnv::HiveWritable(const std::u16string& hive) {
  // Only what the file system's attributes say: the folder must exist, and
  // neither the hive nor its lock file may be read-only. The read-only
  // attribute of a folder means nothing to Windows, and access control lists
  // are not evaluated here; a write they refuse fails when it is made.
  const DWORD folder = ::GetFileAttributesW(WideChars(FolderOf(hive)));
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  for (const std::u16string& file : {hive, hive + u".lock"}) {
    const DWORD attributes = ::GetFileAttributesW(WideChars(file));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      return false;
  }
  return true;
}

std::u16string PlatformEnv::RegistryHivePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(L"ZPOPCTRL_HKLM", buffer.data(),
                                              static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::u16string();  // unset or empty
    if (n < buffer.size()) {
      std::u16string path(reinterpret_cast<const char16_t*>(buffer.data()), n);
      for (char16_t& c : path) {
        if (c == u'\\') c = u'/';
      }
      return path;
    }
    buffer.resize(n);  // n counts the terminator when the buffer is short
  }
}

int32_t PlatformEnv::OpenRegistryKey(const std::u16string& path, uint32_t access,
                                     std::unique_ptr<RegistryKey>* key) {
  if (key == nullptr) return kErrorInvalidParameter;
  const std::u16string hive = RegistryHivePath();
  if (!hive.empty()) return OpenHiveKey(hive, path, access, key);
  key->reset();
  if (HasZeroUnit(path)) return kErrorFileNotFound;
  // The system refuses a leading backslash and empty components; the seam
  // drops them, as the hive does.
  const std::u16string sub = RegistryHive::NormalizePath(path);
  HKEY handle = nullptr;
  const LONG result =
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideChars(sub), 0, access | KEY_WOW64_32KEY, &handle);
  if (result != ERROR_SUCCESS) return result;
  key->reset(new SystemRegistryKey(handle));
  return kErrorSuccess;
}

int32_t PlatformEnv::CreateRegistryKey(const std::u16string& path, uint32_t access,
                                       std::unique_ptr<RegistryKey>* key, bool* created) {
  if (key == nullptr) return kErrorInvalidParameter;
  const std::u16string hive = RegistryHivePath();
  if (!hive.empty()) return CreateHiveKey(hive, path, access, key, created);
  key->reset();
  if (created != nullptr) *created = false;
  if (HasZeroUnit(path)) return kErrorInvalidParameter;
  const std::u16string sub = RegistryHive::NormalizePath(path);
  HKEY handle = nullptr;
  DWORD disposition = 0;
  const LONG result =
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, WideChars(sub), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        access | KEY_WOW64_32KEY, nullptr, &handle, &disposition);
  if (result != ERROR_SUCCESS) return result;
  if (created != nullptr) *created = disposition == REG_CREATED_NEW_KEY;
  key->reset(new SystemRegistryKey(handle));
  return kErrorSuccess;
}

}  // namespace popCtrl::platform
