// The hive-file registry where POSIX has mechanisms of its own: file modes.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace popCtrl::platform;

class RegistryPosixTest : public ::testing::Test {
 protected:
  void SetUp() override { hive_var_.Set(hive_.c_str()); }

  zpc_test::TempDir dir_;
  std::string hive_ = dir_.Join("hklm.reg");
  zpc_test::ScopedEnvVar hive_var_{"ZPOPCTRL_HKLM", nullptr};
};

// A hand-edited hive keeps what the parser cannot read, and its mode: the
// start-up's key creation must not drop values or open a private hive to all.
TEST_F(RegistryPosixTest, CreateLeavesHandEditedHiveAloneAndKeepsTheMode) {
  const std::string edited =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
      "\"x\"=\"1\" ; a note after the value\r\n";
  zpc_test::WriteBytes(hive_, edited);
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(CreateRegistryKey(u"New", kKeyRead | kKeyWrite, &key, nullptr), kErrorRegistryIoFailed);
  EXPECT_EQ(zpc_test::ReadBytes(hive_), edited);

  zpc_test::WriteBytes(hive_,
                       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n");
  fs::permissions(hive_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  bool created = false;
  ASSERT_EQ(CreateRegistryKey(u"New", kKeyRead | kKeyWrite, &key, &created), kErrorSuccess);
  EXPECT_TRUE(created);
  EXPECT_EQ(fs::status(hive_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
