// The DLL in a host of its own on Windows: loaded by a program built against
// <windows.h> and the public header, with the decision log switched on in
// the real registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kSuiteSwitchKey[] = L"Software\\Tarvel\\antivirus\\sysopt";
constexpr wchar_t kPelmarkKey[] = L"SOFTWARE\\Ondaro\\Pelmark";
constexpr wchar_t kVostrelKey[] = L"SOFTWARE\\vostrel";

// The tests here change the same keys of the real registry while ctest runs
// the suite's tests side by side, each in a process of its own: they take
// turns.
class RealRegistryTurn {
 public:
  RealRegistryTurn() : mutex_(CreateMutexW(nullptr, FALSE, L"zpopctrl-tests-real-registry")) {
    EXPECT_NE(mutex_, nullptr);
    const DWORD waited = WaitForSingleObject(mutex_, 120000);
    EXPECT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << waited;
  }
  ~RealRegistryTurn() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  RealRegistryTurn(const RealRegistryTurn&) = delete;
  RealRegistryTurn& operator=(const RealRegistryTurn&) = delete;

 private:
  HANDLE mutex_;
};

// One value under HKLM in the 32-bit view, changed for the test's duration
// and put back as it was (or removed) at the end. The key is created when
// missing and left behind.
class RealRegistryValue {
 public:
  RealRegistryValue(const wchar_t* key, const wchar_t* name) : name_(name) {
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key_, nullptr),
        ERROR_SUCCESS);
    DWORD size = 0;
    had_ = RegQueryValueExW(key_, name, nullptr, &old_type_, nullptr, &size) == ERROR_SUCCESS;
    if (had_) {
      old_.resize(size);
      RegQueryValueExW(key_, name, nullptr, &old_type_, old_.data(), &size);
      old_.resize(size);
    }
  }
  ~RealRegistryValue() {
    if (had_)
      RegSetValueExW(key_, name_.c_str(), 0, old_type_, old_.data(),
                     static_cast<DWORD>(old_.size()));
    else
      RegDeleteValueW(key_, name_.c_str());
    RegCloseKey(key_);
  }
  RealRegistryValue(const RealRegistryValue&) = delete;
  RealRegistryValue& operator=(const RealRegistryValue&) = delete;

  void SetDword(DWORD value) {
    EXPECT_EQ(RegSetValueExW(key_, name_.c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
  }
  // REG_SZ; an empty text removes the value.
  void SetText(const std::wstring& text) {
    if (text.empty()) {
      RegDeleteValueW(key_, name_.c_str());
      return;
    }
    EXPECT_EQ(
        RegSetValueExW(key_, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }

 private:
  HKEY key_ = nullptr;
  std::wstring name_;
  bool had_ = false;
  DWORD old_type_ = REG_NONE;
  std::vector<BYTE> old_;
};

// A host folder: a copy of the host program and of the DLL.
void MakeHostFolder(const zpc_test::TempDir& dir) {
  fs::copy_file(ZPC_WIN32_HOST_PATH, dir.Join("host.exe"));
  fs::copy_file(ZPC_MODULE_PATH, dir.Join("zpopctrl.dll"));
}

// Runs the host from its folder with the real registry and the host's own
// folder as data root; its exit code.
int RunHost(const zpc_test::TempDir& dir,
            std::vector<std::pair<std::string, std::string>> env = {}) {
  env.push_back({"ZPOPCTRL_HKLM", ""});
  env.push_back({"ZPOPCTRL_DATA_ROOT", ""});
  const popCtrl::platform::ChildProcess host = popCtrl::platform::StartProcess(
      {fs::path(dir.Join("host.exe")).make_preferred().string(), "7", "Welcome"}, env);
  EXPECT_NE(host.pid, -1);
  return host.pid == -1 ? -1 : popCtrl::platform::WaitProcess(host);
}

TEST(Win32HostTest, ThirdPartyHostAsksShowsAndWithdrawsWithFilesBesideIt) {
  RealRegistryTurn turn;
  zpc_test::TempDir dir;
  MakeHostFolder(dir);
  RealRegistryValue log_switch(kSuiteSwitchKey, L"needWriteLog");
  log_switch.SetDword(1);

  // The real registry and the host's own folder: no hive file, no other root.
  EXPECT_EQ(RunHost(dir), 0);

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

// How a case records an install path, made from the host's folder as the
// system names it ("C:\users\...\Temp\zpctest-...").
enum PathForm {
  kNoPath,
  kFolder,
  kUpperWithBackslash,
  kNamePrefix,
  kDriveRoot,
  kAfterFirst,
  kParent,
  kTooLong,  // the folder and backslashes, 260 units: no room for the terminator
  kNumber,   // a REG_DWORD
};

std::wstring InstallPath(PathForm form, const std::wstring& folder) {
  switch (form) {
    case kNoPath:
      return std::wstring();
    case kFolder:
      return folder;
    case kUpperWithBackslash: {
      std::wstring upper = folder;
      for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
      return upper + L"\\";
    }
    case kNamePrefix:
      return folder.substr(0, folder.size() - 3);
    case kDriveRoot:
      return folder.substr(0, 3);
    case kAfterFirst:
      return folder.substr(1);
    case kParent:
      return folder.substr(0, folder.rfind(L'\\') + 1);
    case kTooLong:
      return folder + std::wstring(260 - folder.size(), L'\\');
    case kNumber:
      break;
  }
  return std::wstring();
}

void Record(RealRegistryValue& value, PathForm form, const std::wstring& folder) {
  if (form == kNumber)
    value.SetDword(1);
  else
    value.SetText(InstallPath(form, folder));
}

// Install paths as Windows records them, with backslashes, in the real
// registry, and a host started from its folder: the decision log is written
// exactly when its switch is read from the key of the product the case
// expects, since only that key switches it on.
TEST(Win32HostTest, ProductIsDetectedFromInstallPathsWithBackslashes) {
  enum Switch { kSuiteSwitch, kPelmarkSwitch, kVostrelSwitch };  // the key whose switch is on
  struct Case {
    const char* what;
    PathForm suite, pelmark, vostrel;  // what each product records
    Switch expected;
  };
  const Case cases[] = {
      {"letter case and a trailing backslash", kNoPath, kNoPath, kUpperWithBackslash,
       kVostrelSwitch},
      {"a prefix of the folder's name", kNoPath, kNoPath, kNamePrefix, kVostrelSwitch},
      {"the drive's root", kNoPath, kNoPath, kDriveRoot, kVostrelSwitch},
      {"a match after the first character only", kNoPath, kNoPath, kAfterFirst, kSuiteSwitch},
      {"two products' folders: the earlier row", kNoPath, kParent, kFolder, kPelmarkSwitch},
      {"the suite's folder ends the search", kFolder, kNoPath, kFolder, kSuiteSwitch},
      {"no product", kNoPath, kNoPath, kNoPath, kSuiteSwitch},
      {"a path too long for the buffer", kNoPath, kNoPath, kTooLong, kSuiteSwitch},
      {"a path stored as a number", kNoPath, kNoPath, kNumber, kSuiteSwitch},
  };
  RealRegistryTurn turn;
  RealRegistryValue suite_path(L"SOFTWARE\\Tarvel\\Antivirus", L"ProgramPath");
  RealRegistryValue pelmark_path(kPelmarkKey, L"AppPath");
  RealRegistryValue vostrel_path(kVostrelKey, L"ProgramPath");
  RealRegistryValue brellis_path(L"SOFTWARE\\Brellis", L"Install Path");
  RealRegistryValue tessamo_path(L"SOFTWARE\\Mirtan\\tessamo", L"ProgramPath");
  RealRegistryValue switches[] = {{kSuiteSwitchKey, L"needWriteLog"},
                                  {kPelmarkKey, L"needWriteLog"},
                                  {kVostrelKey, L"needWriteLog"}};
  brellis_path.SetText(L"");
  tessamo_path.SetText(L"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zpc_test::TempDir dir;
    MakeHostFolder(dir);
    const std::wstring folder = fs::path(dir.path()).make_preferred().wstring();
    Record(suite_path, c.suite, folder);
    Record(pelmark_path, c.pelmark, folder);
    Record(vostrel_path, c.vostrel, folder);
    for (int s = 0; s < 3; ++s) switches[s].SetDword(s == c.expected ? 1 : 0);

    EXPECT_EQ(RunHost(dir, {{"ZPOPCTRL_SESSION_DIR", dir.path()}}), 0);
    EXPECT_TRUE(zpc_test::Exists(dir.Join("popcontrol.log")))
        << "the switch was not read from the expected product's key";
  }
}

}  // namespace
