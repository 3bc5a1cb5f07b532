// Where the module's files live: below the data root, the folder of the host
// executable, or the folder that ZPOPCTRL_DATA_ROOT names.
#ifndef ZPOPCTRL_STORE_DATA_PATHS_H_
#define ZPOPCTRL_STORE_DATA_PATHS_H_

#include <string>

namespace popCtrl {

// $ZPOPCTRL_DATA_ROOT without trailing '/' when it is set to an absolute
// path (a host whose own folder it may not write); empty otherwise.
std::u16string DataRootSetting();

// The data root without a trailing '/': DataRootSetting() when not empty,
// else the host executable's folder (platform::HostDataRoot). Determined once
// per process and cached; not cached (and asked again) while it comes out
// empty. A relative $ZPOPCTRL_DATA_ROOT is ignored with one notice. Safe to
// call from several threads at once.
std::u16string GetDataRoot();

// The names of the files, for what names them alone.
constexpr char16_t kPolicyFileName[] = u"pcctrl.dat";        // the category policy
constexpr char16_t kSwitchPolicyFileName[] = u"spctrl.dat";  // the pop policy
constexpr char16_t kEventFileName[] = u"pcevt.dat";          // the event record

std::u16string GetPolicyFolder();      // <root>/data/popctrl/cfg
std::u16string GetPolicyPath();        // <root>/data/popctrl/cfg/pcctrl.dat
std::u16string GetSwitchPolicyPath();  // <root>/data/popctrl/cfg/spctrl.dat
std::u16string GetRecordFolder();      // <root>/data/popctrl/rec
std::u16string GetEventFilePath();     // <root>/data/popctrl/rec/pcevt.dat
std::u16string GetDayRecordFolder();   // <root>/data/popctrl/rec/pcrec
// <root>/data/popctrl/rec/pcrec/<date>, for a UTC date as eight digits
// (YYYYMMDD).
std::u16string GetDayRecordPath(const std::u16string& date);
// GetDayRecordPath of today's date in UTC.
std::u16string GetTodayRecordPath();

// Forgets the cached root (start-up, and tests that move the host).
void ResetDataRoot();

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_DATA_PATHS_H_
