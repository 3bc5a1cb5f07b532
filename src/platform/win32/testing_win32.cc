// The test hooks of users, groups and the umask (testing.h): Windows has
// none of them, and each reports failure.
#include <vector>

#include "platform/testing.h"

namespace popCtrl::platform {

bool IsSuperUserForTesting() { return false; }
bool GetFileOwnerForTesting(const std::u16string&, FileOwner*) { return false; }
bool SetFileOwnerForTesting(const std::u16string&, FileOwner) { return false; }
bool SetUmaskForTesting(uint32_t) { return false; }
bool BecomeUserForTesting(uint32_t, uint32_t, const std::vector<uint32_t>&) { return false; }

}  // namespace popCtrl::platform
