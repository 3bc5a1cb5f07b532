// Fuzz target for the text hive: any bytes parse without a crash, and what
// they parse to renders to a hive that reads back the same.
//
// Built with -DZPC_BUILD_FUZZ=ON under clang; scripts/fuzz.sh builds and runs it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/portable/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  popCtrl::platform::RegistryHive once;
  once.Parse(reinterpret_cast<const char*>(data), size);
  const std::string rendered = once.Render();
  popCtrl::platform::RegistryHive twice;
  twice.Parse(rendered.data(), rendered.size());
  if (twice.Render() != rendered) __builtin_trap();
  return 0;
}
