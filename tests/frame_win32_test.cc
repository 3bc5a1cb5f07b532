// The Windows module as a host's loader sees it: what it imports.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "module_tables.h"
#include "test_support.h"

namespace {

using zpc_test::ReadPeTables;

// The runtime is linked in: a host needs nothing beside the DLL but the
// system's own libraries.
TEST(ModuleSymbolsTest, ImportsOnlySystemLibraries) {
  std::vector<std::string> imports = ReadPeTables(zpc_test::ReadBytes(ZPC_MODULE_PATH)).imports;
  ASSERT_FALSE(imports.empty());
  for (std::string& name : imports) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(name == "kernel32.dll" || name == "advapi32.dll" || name == "msvcrt.dll" ||
                name == "oleaut32.dll" || name == "ole32.dll" || name == "user32.dll" ||
                name == "shell32.dll")
        << name;
  }
}

}  // namespace
