// HKEY_LOCAL_MACHINE, kept as a text hive in the registry-export format.
//
// The hive is the file named by ZPOPCTRL_HKLM, else /etc/zpopctrl/hklm.reg. A
// missing hive is an empty registry; lines that do not parse are skipped, and
// a hive that cannot be read (or is over kMaxHiveBytes) reads as empty. Key
// and value names compare without regard to case (ordinal folding, see
// case_fold.h). Key paths use backslashes, as in the hive:
// "SOFTWARE\\Tarvel\\Antivirus"; empty components are ignored and the empty
// path is HKEY_LOCAL_MACHINE itself. The 32-bit and 64-bit views are one view.
// Results are Win32 error codes (status.h). Every call is thread-safe; a RegistryKey may
// be used from several threads at once.
//
// Unlike the Windows registry, rights are those of the hive file: a caller
// who may rewrite it may write every key, and one who may not writes none.
// Writes from several processes are serialised by the lock file; a reader
// sees the hive before or after a write, never half of one. Deleting keys is
// left to editing the hive (a "[-key]" section).
//
// On Windows, HKEY_LOCAL_MACHINE is the system's registry in its 32-bit view
// (kKeyWow64_32Key is added to every access), unless ZPOPCTRL_HKLM names a
// hive file, which is then used as described above. In the system's registry
// results and rights are the system's: write access is for administrators,
// names may hold line breaks, and a key deleted since the open gives
// ERROR_KEY_DELETED (1018). Empty path components are dropped there too. A
// zero unit, which the system's calls cannot carry, makes a path or value
// name missing for open and query and invalid for create and set. For a hive
// file on Windows, "writable" means: its folder exists, and neither the hive
// nor its lock file has the read-only attribute; access control lists are
// not looked at, so a hive they deny fails at the write instead.
#ifndef ZPOPCTRL_PLATFORM_REGISTRY_H_
#define ZPOPCTRL_PLATFORM_REGISTRY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.h"

namespace popCtrl::platform {

// A hive file larger than this reads as empty and is never rewritten.
constexpr uint64_t kMaxHiveBytes = 4u << 20;

enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// Access rights, with their Windows values; only the write bits matter here.
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;
constexpr uint32_t kKeyWow64_32Key = 0x0200;
// The rights that need write access to the hive: set value, create subkey,
// create link, delete, write DAC, write owner, generic write and generic all.
// (kKeyWrite's 0x20000 is read-control, which kKeyRead holds as well.)
constexpr uint32_t kKeyWriteBits = 0x0002 | 0x0004 | 0x0020 | 0x10000 | 0x40000 | 0x80000 |
                                   0x40000000 | 0x10000000;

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
  // With data not null and size null: kErrorInvalidParameter. With both null:
  // only *type. A key deleted from the hive since the open has no values.
  virtual int32_t QueryValue(const std::u16string& name, uint32_t* type, void* data,
                             uint32_t* size) = 0;

  // Sets the value `name` (empty: the default value) to type and the size
  // bytes at data (REG_SZ data should end in a UTF-16 terminator; it is
  // stored as given). The hive is rewritten atomically under its lock; a key
  // deleted meanwhile is written again. kErrorAccessDenied unless the key was
  // opened with kKeySetValue and the hive is writable; kErrorInvalidParameter
  // for a name with a line break or a zero unit, or data null with size > 0;
  // kErrorRegistryIoFailed when the hive cannot be read or written (it is
  // then left as it was).
  virtual int32_t SetValue(const std::u16string& name, uint32_t type, const void* data,
                           uint32_t size) = 0;
};

// Opens an existing key. Missing key: kErrorFileNotFound. Access with any of
// kKeyWriteBits needs a writable hive (kErrorAccessDenied otherwise): the
// hive's folder writable and searchable, and the hive file and its lock file
// writable where they exist. On failure *key is null.
int32_t OpenRegistryKey(const std::u16string& path, uint32_t access,
                        std::unique_ptr<RegistryKey>* key);

// Opens the key, creating it when absent (its missing parents exist
// implicitly): then the hive is re-read and rewritten atomically under an
// exclusive lock on "<hive>.lock", with the new key's header line appended in
// the file's own encoding and every other byte kept, comments and layout
// included. A hive with lines that did not parse is not rewritten (they would
// be lost): kErrorRegistryIoFailed. The hive's folder must exist. *created (when not null) tells whether this call created
// it. kErrorAccessDenied when the key must be created, or write access is
// asked, and the hive is not writable; kErrorRegistryIoFailed when the hive
// cannot be read or written (it is then left as it was); kErrorInvalidParameter
// for a path with a line break or a zero unit. On failure *key is null. A
// rewritten hive is a new file owned by the writer, with the permissions and,
// where the writer may, the group of the hive it replaces.
int32_t CreateRegistryKey(const std::u16string& path, uint32_t access,
                          std::unique_ptr<RegistryKey>* key, bool* created);

// The hive file in force: $ZPOPCTRL_HKLM when set and not empty (it should be
// an absolute path, as the current directory may change), else
// /etc/zpopctrl/hklm.reg. Read at every call. On Windows: $ZPOPCTRL_HKLM
// with '/' separators, or empty while the system's registry is in force.
std::u16string RegistryHivePath();

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_REGISTRY_H_
