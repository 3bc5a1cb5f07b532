// Test hooks of host product detection. Not exported from the shared module.
#ifndef ZPOPCTRL_HOST_HOST_PRODUCT_TESTING_H_
#define ZPOPCTRL_HOST_HOST_PRODUCT_TESTING_H_

namespace popCtrl {

// Forgets the cached HostProductCode; the next GetHostProductCode detects it
// again.
void ResetHostProductCodeForTesting();

}  // namespace popCtrl

#endif  // ZPOPCTRL_HOST_HOST_PRODUCT_TESTING_H_
