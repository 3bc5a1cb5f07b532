// The user-quality classification that decides whether the dependent
// categories are consulted.
//
// Three rules, tried in order until one holds: the VIP level of the suite's
// VIP library (vip_source.h) is 2 or more; the user is of an avoid-users type
// or the machine's address is white-listed (special_web_user.h,
// white_ip.h); the user came through a special web channel recently
// (special_web_user.h). Each rule that is tried writes one decision-log line,
// and the verdict one more. The VIP level, the user type and the special
// web-user date are read on every call; the white-list answer once per
// process.
//
// Thread-safe without a lock of its own: the VIP queries take the VIP lock,
// log lines the log lock, and the white-list cache is an atomic word.
#ifndef ZPOPCTRL_QUALITY_USER_QUALITY_H_
#define ZPOPCTRL_QUALITY_USER_QUALITY_H_

#include <atomic>
#include <cstdint>

namespace popCtrl {

enum UserQuality : int32_t {
  kUserNormal = 0,
  kUserVip2 = 1,
  kUserSpecialIp = 2,
  kUserBbs = 3,
};

// The white-list answer of this process: -1 not yet evaluated, 1 not
// white-listed, 2 white-listed. Once 1 or 2 it stays so until the module is
// unloaded (or ResetWhiteIpCache). Two first evaluations may overlap; both
// then store the same answer.
constexpr int32_t kWhiteIpUnknown = -1;
constexpr int32_t kWhiteIpNo = 1;
constexpr int32_t kWhiteIpYes = 2;
extern std::atomic<int32_t> WhiteIpCache;

// Start-up: the white-list answer is not yet evaluated.
void ResetWhiteIpCache();

// Classifies the current user. Never fails: a source that cannot be read
// makes its rule false, and with no rule holding the user is Normal.
int32_t DetectUserQuality();

// The rules, in the order DetectUserQuality tries them; each logs its line.
bool IsVip2User();
bool IsSpecialIpUser();
bool IsBbsUser();

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_USER_QUALITY_H_
