// The module as a host that loads it on demand sees it: after the last
// Release and the unload nothing of it stays mapped, it loads again and
// answers, and it leaves no memory behind (the sanitizer build's leak check
// runs at the host's exit and makes it fail).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/ini_encrypt.h"
#include "test_hive.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// How often the substring occurs in text.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ModuleUnloadTest, EachCycleUnloadsWholeAndTheNextLoadsAgainAndCounts) {
  // With a VIP library, which each cycle's quality check loads and frees;
  // without one, where each check's loads fail.
  for (const bool vip_library : {true, false}) {
    SCOPED_TRACE(vip_library ? "with the VIP library" : "without a VIP library");
    // A host folder as a host installs one: the host, the module and the VIP
    // library side by side; the data and the log go there too.
    zpc_test::TempDir host;
    const std::string exe = fs::path(ZPC_UNLOAD_HOST_PATH).filename().string();
    fs::copy_file(ZPC_UNLOAD_HOST_PATH, host.Join(exe));
    fs::copy_file(ZPC_MODULE_PATH, host.Join(zpc_test::ModuleFile()));
    if (vip_library)
      fs::copy_file(fs::path(ZPC_MODULE_PATH).parent_path() / zpc_test::VipLibraryFile(),
                    host.Join(zpc_test::VipLibraryFile()));
    zpc_test::TempDir session;
    fs::create_directory(session.Join("s"));
    fs::permissions(session.Join("s"), fs::perms::owner_all, fs::perm_options::replace);
    // The log on, so that the log's own file and buffers are made in every
    // cycle.
    zpc_test::TempHive hive(session);
    hive.Write(zpc_test::HiveKey("Software\\Tarvel\\antivirus\\sysopt",
                                 "\"needWriteLog\"=dword:00000001\n"));

    constexpr int kCycles = 20;
    const int exit_code = zpc_test::RunProgram(
        host.Join(exe), host.Join(zpc_test::ModuleFile()) + " " + std::to_string(kCycles),
        session.Join("out"), session.Join("err"),
        {{"ZPOPCTRL_SESSION_DIR", session.Join("s")},
         {"ZPOPCTRL_DATA_ROOT", ""},
         {"LD_LIBRARY_PATH", ""}});
    EXPECT_EQ(exit_code, 0) << zpc_test::ReadBytes(session.Join("err"));

    // Every cycle's module worked: each logged its show and counted it in
    // the one day file, on top of the counts of the cycles before.
    const std::string log = zpc_test::ReadBytes(host.Join("popcontrol.log"));
    EXPECT_EQ(Occurrences(log, "Set Pop Showed! [ret]:1"), static_cast<size_t>(kCycles)) << log;
    std::string day_file;
    for (const auto& entry : fs::directory_iterator(host.Join("data/popctrl/rec/pcrec"))) {
      if (entry.path().extension() != ".lock") day_file = entry.path().string();
    }
    ASSERT_FALSE(day_file.empty());
    popCtrl::ZIniEncrypt day;
    ASSERT_TRUE(day.Load(zpc_test::U(day_file), 0));
    EXPECT_EQ(day.GetInt(u"welcome", u"c", 0), kCycles);
    EXPECT_EQ(day.GetInt(u"7", u"cns", 0), kCycles);  // the CanShowEx while on screen
  }
}

}  // namespace
