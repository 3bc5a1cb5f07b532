// Whether the machine's external address is on the suite's white list.
//
// data/netincrease_cfg.ini (section "extranetip", key "ip") holds the
// address, written by another component of the suite; data/whiteurl.dat
// holds the list (white_list.h) in its container (zaef_container.h). Both lie
// below the data root (store/data_paths.h). Nothing is cached here and
// nothing locks; the detector caches the answer once per process.
#ifndef ZPOPCTRL_QUALITY_WHITE_IP_H_
#define ZPOPCTRL_QUALITY_WHITE_IP_H_

#include <string>

namespace popCtrl {

// The external address as written. False when the file is missing or the
// value is empty or does not fit the 1024-character buffer it is read into.
bool ReadExtranetIp(std::u16string* address);

// True when the address, with a point appended, begins with the pattern of
// an item of the full list or, failing that, of the blur list (patterns
// folded to lower case; an item without the attribute has the empty pattern,
// which every address begins with). False for every missing or broken file,
// for a container with an empty body, and for XML without "whiteiphost".
bool IsWhiteIpHost();

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_WHITE_IP_H_
