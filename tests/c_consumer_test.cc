// The public header as a C host uses it: the C consumer, built by the C
// compiler and linked with the module, calls every slot of the object's
// table through lpVtbl from a host folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform_facts.h"
#include "support/ztime.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(CConsumerTest, CHostCallsEverySlotThroughTheTable) {
  zpc_test::TempDir host;
  zpc_test::TempDir session;
  const std::string exe = host.Join(fs::path(ZPC_C_CONSUMER_PATH).filename().string());
  fs::copy_file(ZPC_C_CONSUMER_PATH, exe);
  // Windows finds the DLL in the program's folder; elsewhere the run path
  // names the build's.
  if (zpc_test::platform_facts::kHostsLoadTheModuleFromTheirFolder)
    fs::copy_file(ZPC_MODULE_PATH, host.Join(zpc_test::ModuleFile()));
  fs::create_directory(session.Join("s"));
  fs::permissions(session.Join("s"), fs::perms::owner_all, fs::perm_options::replace);
  const int code = zpc_test::RunProgram(exe, "", session.Join("out"), session.Join("err"),
                                        {{"ZPOPCTRL_HKLM", session.Join("hklm.reg")},
                                         {"ZPOPCTRL_SESSION_DIR", session.Join("s")},
                                         {"ZPOPCTRL_DATA_ROOT", ""}});
  const std::string out = zpc_test::ReadBytes(session.Join("out"));
  EXPECT_EQ(code, 0) << out << zpc_test::ReadBytes(session.Join("err"));
  EXPECT_NE(out.find("consumer: all answers as expected"), std::string::npos) << out;
  // The show was counted in the host's own folder.
  EXPECT_TRUE(zpc_test::Exists(
      host.Join("data/popctrl/rec/pcrec/" + zpc_test::N(popCtrl::GetTodayUtcDate()))));
}

}  // namespace
