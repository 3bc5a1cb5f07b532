// Hooks for the tests of the INI models' load cache.
#ifndef ZPOPCTRL_STORE_INI_LOAD_CACHE_TESTING_H_
#define ZPOPCTRL_STORE_INI_LOAD_CACHE_TESTING_H_

#include <cstddef>

namespace popCtrl {

// Sets the budget in bytes of the loads kept for later loads (of every model
// and path together; kLoadCacheBudgetBytes unless set) and returns the one
// before. Loads over the new budget go at once.
size_t SetLoadCacheBudgetForTesting(size_t bytes);

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_LOAD_CACHE_TESTING_H_
