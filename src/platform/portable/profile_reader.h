// Our own reader of profile files, by the rules of platform/profile.h.
//
// The POSIX profile calls are these; on Windows the system's calls answer
// and the tests hold these to them. Same contracts as ReadProfileString and
// ReadProfileInt; the file is read through the Env in force. Thread-safe.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_PROFILE_READER_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_PROFILE_READER_H_

#include <cstdint>
#include <string>

namespace popCtrl::platform::profile_reader {

uint32_t ReadString(const std::u16string& section, const std::u16string& key,
                    const std::u16string& default_value, char16_t* buffer, uint32_t size,
                    const std::u16string& path);
int32_t ReadInt(const std::u16string& section, const std::u16string& key, int32_t default_value,
                const std::u16string& path);

// The default as ReadString copies it for a missing key.
uint32_t CopyDefault(const std::u16string& default_value, char16_t* buffer, uint32_t size);

}  // namespace popCtrl::platform::profile_reader

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_PROFILE_READER_H_
