// Keys of HKEY_LOCAL_MACHINE kept in a text hive file, with the contract of
// registry.h. The POSIX registry is always such a file, the Windows one when
// ZPOPCTRL_HKLM names one. The file is read, locked and rewritten through
// the Env, which also says whether the caller may rewrite it
// (Env::HiveWritable).
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_KEYS_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_KEYS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry.h"

namespace popCtrl::platform {

// OpenRegistryKey (registry.h) in the hive file at hive.
int32_t OpenHiveKey(const std::u16string& hive, const std::u16string& path, uint32_t access,
                    std::unique_ptr<RegistryKey>* key);

// CreateRegistryKey (registry.h) in the hive file at hive.
int32_t CreateHiveKey(const std::u16string& hive, const std::u16string& path, uint32_t access,
                      std::unique_ptr<RegistryKey>* key, bool* created);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_KEYS_H_
