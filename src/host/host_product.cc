#include "host/host_product.h"

#include <atomic>
#include <memory>

#include "host/host_product_testing.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace popCtrl {

namespace {

constexpr uint32_t kReadView32 = platform::kKeyRead | platform::kKeyWow64_32Key;  // 0x20219
constexpr uint32_t kReadWrite = platform::kKeyRead | platform::kKeyWrite;         // 0x2001F
constexpr size_t kInstallPathUnits = 260;  // the value's buffer, terminator included

struct ProductRow {
  HostProductCode code;
  const char16_t* key;         // under HKEY_LOCAL_MACHINE
  const char16_t* value_name;  // the install path
  uint32_t access;             // what the key is opened with
};

// In the order they are tried.
constexpr ProductRow kProducts[] = {
    {kHostSuite, u"SOFTWARE\\Tarvel\\Antivirus", u"ProgramPath", kReadView32},
    {kHostPelmark, u"SOFTWARE\\Ondaro\\Pelmark", u"AppPath", kReadWrite},
    {kHostVostrel, u"SOFTWARE\\vostrel", u"ProgramPath", kReadView32},
    {kHostBrellis, u"SOFTWARE\\Brellis", u"Install Path", kReadWrite},
    {kHostTessamo, u"SOFTWARE\\Mirtan\\tessamo", u"ProgramPath", kReadView32},
};

constexpr HostProductCode kNotDetected = -1;
std::atomic<HostProductCode> g_host_product{kNotDetected};

std::u16string ReadInstallPath(const ProductRow& row) {
  std::unique_ptr<platform::RegistryKey> key;
  if (platform::OpenRegistryKey(row.key, row.access, &key) != platform::kErrorSuccess ||
      key == nullptr)
    return std::u16string();
  char16_t buffer[kInstallPathUnits] = {};
  uint32_t size = sizeof buffer;
  uint32_t type = platform::kRegNone;
  if (key->QueryValue(row.value_name, &type, buffer, &size) != platform::kErrorSuccess)
    return std::u16string();
  if (type != platform::kRegSz && type != platform::kRegExpandSz) return std::u16string();
  // The text ends at its terminator; a value stored without one ends with
  // its data, provided the buffer still had room for the terminator.
  const size_t units = size / sizeof(char16_t);
  std::u16string_view text(buffer, units < kInstallPathUnits ? units : kInstallPathUnits);
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) return std::u16string(text.substr(0, nul));
  if (units >= kInstallPathUnits) return std::u16string();  // did not fit
  return std::u16string(text);
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The unit as the comparison sees it: ASCII letters folded, and '\\' as '/',
// since the seam gives the host path with '/' while install paths are
// recorded with '\\' (or '/' in a hand-written hive).
char16_t ComparedUnit(char16_t c) {
  if (IsSeparator(c)) return u'/';
  return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c;
}

std::u16string_view WithoutTrailingSeparators(std::u16string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

}  // namespace

HostProductCode GetHostProductCode() {
  HostProductCode code = g_host_product.load(std::memory_order_acquire);
  if (code == kNotDetected) {
    // Start-up makes the first call; two racing first calls would only
    // detect the same code twice.
    code = DetectHostProductCode();
    g_host_product.store(code, std::memory_order_release);
  }
  return code;
}

HostProductCode DetectHostProductCode() {
  const std::u16string host_path = platform::Env::Get()->ExecutablePath();
  if (host_path.empty()) return kHostSuite;
  for (const ProductRow& row : kProducts) {
    if (InstallPathMatches(ReadInstallPath(row), host_path)) return row.code;
  }
  return kHostSuite;
}

std::u16string LogSwitchKey(HostProductCode code) {
  switch (code) {
    case kHostPelmark:
      return u"SOFTWARE\\Ondaro\\Pelmark";
    case kHostVostrel:
      return u"SOFTWARE\\vostrel";
    default:
      return u"Software\\Tarvel\\antivirus\\sysopt";
  }
}

bool InstallPathMatches(std::u16string_view install_path, std::u16string_view host_path) {
  if (install_path.empty() || host_path.empty()) return false;
  const std::u16string_view install = WithoutTrailingSeparators(install_path);
  const std::u16string_view host = WithoutTrailingSeparators(host_path);
  if (install.size() > host.size()) return false;
  for (size_t i = 0; i < install.size(); ++i) {
    if (ComparedUnit(install[i]) != ComparedUnit(host[i])) return false;
  }
  return true;
}

void CreateLogSwitchKey() {
  std::unique_ptr<platform::RegistryKey> key;
  // Passed over on failure: the switch is then read from wherever it is, or
  // the log stays off.
  platform::CreateRegistryKey(LogSwitchKey(GetHostProductCode()), kReadWrite, &key, nullptr);
}

void ResetHostProductCodeForTesting() {
  g_host_product.store(kNotDetected, std::memory_order_release);
}

}  // namespace popCtrl
