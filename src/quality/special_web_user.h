// The avoid-users type and the special web-user window: two facts about the
// user that the suite keeps in its own files and in the registry. Both are
// read afresh on every call; nothing is shared, nothing locks.
//
// The files lie in the host executable's folder: security/vxde/deconfig.ini
// (section "main", key "ut", read in the ANSI code page) and
// cloudctrl.config (section "SpecailWebUser", keys "Enable" and
// "LimitDays", UTF-8). The date on which the user became special is the
// REG_SZ value "SpecailWebEx" of HKLM\software\Tarvel\antivirus\recommend,
// written "%d-%d-%d" (year, month, day).
#ifndef ZPOPCTRL_QUALITY_SPECIAL_WEB_USER_H_
#define ZPOPCTRL_QUALITY_SPECIAL_WEB_USER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace popCtrl {

// One open registry key, closed by Close or at destruction.
class CZorRegisterKey {
 public:
  CZorRegisterKey() = default;
  CZorRegisterKey(const CZorRegisterKey&) = delete;
  CZorRegisterKey& operator=(const CZorRegisterKey&) = delete;
  virtual ~CZorRegisterKey() { Close(); }

  // Opens an existing key of HKEY_LOCAL_MACHINE, closing the one held first.
  // A registry error code (platform/registry.h); 0 on success.
  int32_t Open(const std::u16string& path, uint32_t access);
  // 0, also when nothing was open.
  int32_t Close();

  platform::RegistryKey* key() const { return key_.get(); }

 private:
  std::unique_ptr<platform::RegistryKey> key_;  // null when closed
};

// The user type "ut" of deconfig.ini; 0 when the file or the key is missing
// or the file does not load.
int32_t GetDeconfigUserType();

// True when cloudctrl.config switches the rule on (Enable exactly 1) and the
// registry date lies fewer than LimitDays (default 20) days before today
// (UTC).
bool IsSpecialWebUser();

// The REG_SZ "SpecailWebEx", at most its first 255 characters. False when
// the key or value is missing or of another type.
bool ReadSpecialWebDate(std::u16string* text);

// Whether the date text "%d-%d-%d" lies fewer than limit_days whole days
// before today's UTC date. False when it has fewer than three numbers, a
// zero field, a month above 12, a day above 31, or lies in the future. A
// date that names no real day (2021-2-30) counts as zero days old.
bool IsWithinSpecialWindow(std::u16string_view date, int32_t limit_days);

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_SPECIAL_WEB_USER_H_
