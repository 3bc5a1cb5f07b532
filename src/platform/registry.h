// HKEY_LOCAL_MACHINE, kept as a text hive in the registry-export format.
//
// The hive is the file named by ZPOPCTRL_HKLM, else /etc/zpopctrl/hklm.reg. A
// missing hive is an empty registry; lines that do not parse are skipped. Key
// and value names compare without regard to case (ordinal folding). Key paths
// use backslashes, as in the hive: "SOFTWARE\\Tarvel\\Antivirus". The 32-bit
// and 64-bit views are one view. Results are Win32 error codes.
#ifndef ZPOPCTRL_PLATFORM_REGISTRY_H_
#define ZPOPCTRL_PLATFORM_REGISTRY_H_

#include <cstdint>
#include <memory>
#include <string>

namespace popCtrl::platform {

constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorMoreData = 234;

enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// Access rights, with their Windows values; only the write bit matters here.
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;
constexpr uint32_t kKeyWow64_32Key = 0x0200;

// An open key of HKEY_LOCAL_MACHINE. Values are read from the hive as it is
// when the key is queried.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // Reads the value `name` (empty: the default value). *type receives its type
  // when type is not null. With data null, *size receives the size in bytes
  // (UTF-16 text with its terminator) and the result is kErrorSuccess. With a
  // buffer of *size bytes that is too short: kErrorMoreData and *size the size
  // needed. Missing value: kErrorFileNotFound. REG_EXPAND_SZ is not expanded.
  virtual int32_t QueryValue(const std::u16string& name, uint32_t* type, void* data,
                             uint32_t* size) = 0;
};

// Opens an existing key. Access with any write bit needs write access to the
// hive file (kErrorAccessDenied otherwise). Missing key: kErrorFileNotFound.
int32_t OpenRegistryKey(const std::u16string& path, uint32_t access,
                        std::unique_ptr<RegistryKey>* key);

// Opens the key, creating it and its missing parents when absent: then the
// hive is rewritten atomically under an exclusive lock on "<hive>.lock".
// *created (when not null) tells whether it was created. Fails with
// kErrorAccessDenied when the hive cannot be written.
int32_t CreateRegistryKey(const std::u16string& path, uint32_t access,
                          std::unique_ptr<RegistryKey>* key, bool* created);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_REGISTRY_H_
