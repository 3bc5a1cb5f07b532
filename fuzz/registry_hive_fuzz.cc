// Fuzz target for the text hive: any bytes parse without a crash, and what
// they parse to renders to a hive that reads back the same.
//
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/registry_hive_fuzz.cc src/platform/registry_hive.cc \
//     src/platform/case_fold.cc src/platform/utf.cc -o registry_hive_fuzz
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  popCtrl::platform::RegistryHive once;
  once.Parse(reinterpret_cast<const char*>(data), size);
  const std::string rendered = once.Render();
  popCtrl::platform::RegistryHive twice;
  twice.Parse(rendered.data(), rendered.size());
  if (twice.Render() != rendered) __builtin_trap();
  return 0;
}
