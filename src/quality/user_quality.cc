#include "quality/user_quality.h"

namespace popCtrl {

// None of the classification's sources is read yet, so no rule can hold.
int32_t DetectUserQuality() { return kUserNormal; }

}  // namespace popCtrl
