// The DLL in a host of its own on Windows: loaded by a program built against
// <windows.h> and the public header, with the decision log switched on in
// the real registry.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kSwitchKey[] = L"Software\\Tarvel\\antivirus\\sysopt";

// Sets needWriteLog in HKLM's 32-bit view for the test's duration and puts
// back what was there.
class RealLogSwitch {
 public:
  RealLogSwitch() {
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSwitchKey, 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key_, nullptr),
        ERROR_SUCCESS);
    DWORD size = sizeof old_;
    had_ = RegQueryValueExW(key_, L"needWriteLog", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_),
                            &size) == ERROR_SUCCESS;
    const DWORD on = 1;
    EXPECT_EQ(RegSetValueExW(key_, L"needWriteLog", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
  }
  ~RealLogSwitch() {
    if (had_)
      RegSetValueExW(key_, L"needWriteLog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_),
                     sizeof old_);
    else
      RegDeleteValueW(key_, L"needWriteLog");
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
};

TEST(Win32HostTest, ThirdPartyHostAsksShowsAndWithdrawsWithFilesBesideIt) {
  zpc_test::TempDir dir;
  fs::copy_file(ZPC_WIN32_HOST_PATH, dir.Join("host.exe"));
  fs::copy_file(ZPC_MODULE_PATH, dir.Join("zpopctrl.dll"));
  RealLogSwitch log_switch;

  // The real registry and the host's own folder: no hive file, no other root.
  const popCtrl::platform::ChildProcess host = popCtrl::platform::StartProcess(
      {fs::path(dir.Join("host.exe")).make_preferred().string(), "7", "Welcome"},
      {{"ZPOPCTRL_HKLM", ""}, {"ZPOPCTRL_DATA_ROOT", ""}});
  ASSERT_NE(host.pid, -1);
  EXPECT_EQ(popCtrl::platform::WaitProcess(host), 0);

  EXPECT_TRUE(zpc_test::Exists(dir.Join("data/popctrl/rec/pcevt.dat")));
  std::vector<std::string> day_files;
  for (const auto& e : fs::directory_iterator(dir.Join("data/popctrl/rec/pcrec"))) {
    const std::string name = e.path().filename().string();
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0)
      day_files.push_back(name);
  }
  EXPECT_EQ(day_files.size(), 1u);  // today's record
  const std::string log = zpc_test::ReadBytes(dir.Join("popcontrol.log"));
  EXPECT_NE(log.find("Welcome"), std::string::npos) << log;
}

}  // namespace

#endif  // _WIN32
