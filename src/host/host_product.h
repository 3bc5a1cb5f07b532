// Which product of the suite's family loaded the module, found by comparing
// the host executable's path with the install folders that the products
// record under HKEY_LOCAL_MACHINE. The product chooses the key of the
// decision log's switch; nothing else depends on it.
#ifndef ZPOPCTRL_HOST_HOST_PRODUCT_H_
#define ZPOPCTRL_HOST_HOST_PRODUCT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace popCtrl {

using HostProductCode = int32_t;
constexpr HostProductCode kHostSuite = 0;  // also when no product matches
constexpr HostProductCode kHostBrellis = 1;
constexpr HostProductCode kHostPelmark = 2;
constexpr HostProductCode kHostVostrel = 5;
constexpr HostProductCode kHostTessamo = 7;

// The HostProductCode of this process. The first call detects it (start-up
// makes that call before any other code of the module runs); later calls
// return the cached value and only read.
HostProductCode GetHostProductCode();

// Detects the code afresh, without the cache. The products are tried in the
// order Suite, Pelmark, Vostrel, Brellis, Tessamo, and the first whose
// install path matches the host executable's path wins. A key that cannot be
// opened (Pelmark and Brellis are opened for writing too, so a process that
// may not write the hive never detects them), a missing value, a value that
// is not REG_SZ or REG_EXPAND_SZ (used unexpanded) or one longer than 259
// characters gives that product no install path. No match: kHostSuite.
HostProductCode DetectHostProductCode();

// The key under HKEY_LOCAL_MACHINE that holds "needWriteLog" for the product.
std::u16string LogSwitchKey(HostProductCode code);

// True when host_path begins with install_path once both are lower-cased
// (ASCII letters only, whatever the locale) and stripped of trailing
// separators, '/' and '\\' counting as one separator everywhere: so
// "C:\\X\\" matches "c:/x/host.exe". Nothing needs to follow the common part,
// so "/opt/x" matches "/opt/xy/host"; "/" reduces to the empty text and
// matches every host, "C:\\" reduces to "c:" and matches every host on the
// drive. False when either text is empty to begin with.
bool InstallPathMatches(std::u16string_view install_path, std::u16string_view host_path);

// Start-up: detects the product and creates its log-switch key when missing
// (HKEY_LOCAL_MACHINE opened for reading and writing). A failure, such as a
// hive this process may not write, is passed over.
void CreateLogSwitchKey();

}  // namespace popCtrl

#endif  // ZPOPCTRL_HOST_HOST_PRODUCT_H_
