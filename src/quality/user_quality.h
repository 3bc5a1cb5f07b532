// The user-quality classification that decides whether the dependent
// categories are consulted.
#ifndef ZPOPCTRL_QUALITY_USER_QUALITY_H_
#define ZPOPCTRL_QUALITY_USER_QUALITY_H_

#include <cstdint>

namespace popCtrl {

enum UserQuality : int32_t {
  kUserNormal = 0,
  kUserVip2 = 1,
  kUserSpecialIp = 2,
  kUserBbs = 3,
};

// Classifies the current user. Never fails: a source that cannot be read
// makes its rule false, and with no rule holding the user is Normal.
int32_t DetectUserQuality();

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_USER_QUALITY_H_
