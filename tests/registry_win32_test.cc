// The registry on Windows is the system's own: what the seam gives must be
// what the system holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/registry.h"
#include "registry_values.h"
#include "test_support.h"

namespace {

using namespace popCtrl::platform;
using zpc_test::Bytes;
using zpc_test::N;
using zpc_test::QueryAll;
using zpc_test::Read;
using zpc_test::U;
using zpc_test::Utf16Bytes;

const wchar_t* WinText(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Whether the key exists in the system's registry in the view asked for.
bool SystemKeyExists(const std::u16string& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WinText(path), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// The system's registry in force (ZPOPCTRL_HKLM removed for the test), and a
// key of this process's own under HKLM\SOFTWARE, deleted with its subtree at
// the end.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegistryHivePath(), u""); }
  void TearDown() override {
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0,
                            KEY_READ | KEY_WRITE | DELETE | KEY_WOW64_32KEY, &software),
              ERROR_SUCCESS);
    const LONG deleted = RegDeleteTreeW(software, WinText(name_));
    RegCloseKey(software);
    EXPECT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << deleted;
    EXPECT_FALSE(SystemKeyExists(root_, KEY_WOW64_32KEY));
  }

  zpc_test::ScopedEnvVar hklm_{"ZPOPCTRL_HKLM", nullptr};
  const std::u16string name_ = U("zpopctrl-test-" + std::to_string(CurrentProcessId()));
  const std::u16string root_ = u"SOFTWARE\\" + name_;  // the test's own key
};

TEST_F(Win32RegistryTest, ValuesOfEveryTypeAreTheSystemsOwn) {
  std::unique_ptr<RegistryKey> key;
  bool created = false;
  ASSERT_EQ(CreateRegistryKey(root_ + u"\\Values", kKeyRead | kKeyWrite, &key, &created),
            kErrorSuccess);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(created);
  struct TypedValue {
    const char* name;
    uint32_t type;
    std::string data;
  };
  const std::vector<TypedValue> values = {
      {"sz", kRegSz, Utf16Bytes(u"C:\\x \"y\" \u4E2D")},
      {"", kRegSz, Utf16Bytes(u"default")},
      // Stored as given, even though the unit after the data is zero.
      {"no terminator", kRegSz, Utf16Bytes(u"abc", false)},
      {"dword", kRegDword, Bytes({0x2a, 0, 0, 0x80})},
      {"binary", kRegBinary, Bytes({1, 0, 0xff, 0x7f})},
      {"expand", kRegExpandSz, Utf16Bytes(u"%SystemRoot%\\x")},
      {"multi", kRegMultiSz, Utf16Bytes(u"a") + Utf16Bytes(u"bc") + Utf16Bytes(u"")},
      {"qword", kRegQword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"empty binary", kRegBinary, ""},
  };
  for (const TypedValue& v : values) {
    // The bytes sit in a larger buffer whose next unit is zero, as a caller's
    // text without its terminator often does.
    std::string padded = v.data + std::string(4, '\0');
    ASSERT_EQ(key->SetValue(U(v.name), v.type, padded.data(), static_cast<uint32_t>(v.data.size())),
              kErrorSuccess)
        << v.name;
  }
  key.reset();
  HKEY direct = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WinText(root_ + u"\\Values"), 0,
                          KEY_READ | KEY_WOW64_32KEY, &direct),
            ERROR_SUCCESS);
  for (const TypedValue& v : values) {
    SCOPED_TRACE(v.name);
    const Read r = QueryAll(root_ + u"\\values", U(v.name));
    ASSERT_EQ(r.result, kErrorSuccess);
    EXPECT_EQ(r.type, v.type);
    EXPECT_EQ(r.data, v.data);
    // The same bytes straight from the system: the seam keeps no copy.
    std::string bytes(64, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(bytes.size());
    ASSERT_EQ(RegQueryValueExW(direct, WinText(U(v.name)), nullptr, &type,
                               reinterpret_cast<BYTE*>(bytes.data()), &size),
              ERROR_SUCCESS);
    bytes.resize(size);
    EXPECT_EQ(type, v.type);
    EXPECT_EQ(bytes, v.data);
  }
  RegCloseKey(direct);
}

TEST_F(Win32RegistryTest, QueryFollowsTheBufferProtocol) {
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(CreateRegistryKey(root_, kKeyRead | kKeyWrite, &key, nullptr), kErrorSuccess);
  const std::string abc = Utf16Bytes(u"abc");
  ASSERT_EQ(key->SetValue(u"s", kRegSz, abc.data(), 8), kErrorSuccess);
  ASSERT_EQ(OpenRegistryKey(root_, kKeyRead, &key), kErrorSuccess);
  zpc_test::ExpectQueryBufferProtocol(key.get());
  // A name with a zero unit would reach another value through the system's
  // calls: it reads as missing.
  uint32_t type = 77;
  uint32_t size = 16;
  char buffer[16];
  EXPECT_EQ(key->QueryValue(std::u16string(u"s\0x", 3), &type, buffer, &size), kErrorFileNotFound);
  EXPECT_EQ(type, 77u);

  // Names the system's calls cannot carry are refused, not cut short.
  ASSERT_EQ(OpenRegistryKey(root_, kKeyRead | kKeyWrite, &key), kErrorSuccess);
  EXPECT_EQ(key->SetValue(std::u16string(u"s\0x", 3), kRegDword, "\0\0\0\0", 4),
            kErrorInvalidParameter);
  EXPECT_EQ(key->SetValue(u"n", kRegBinary, nullptr, 3), kErrorInvalidParameter);
  EXPECT_EQ(QueryAll(root_, u"s").data, abc);
}

TEST_F(Win32RegistryTest, OpenAndCreateTellMissingCreatedAndOpened) {
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(OpenRegistryKey(root_, kKeyRead, &key), kErrorFileNotFound);
  EXPECT_EQ(key, nullptr);
  bool created = false;
  ASSERT_EQ(CreateRegistryKey(root_ + u"\\A\\B", kKeyRead, &key, &created), kErrorSuccess);
  EXPECT_TRUE(created);
  ASSERT_EQ(CreateRegistryKey(root_ + u"\\a\\b", kKeyRead, &key, &created), kErrorSuccess);
  EXPECT_FALSE(created);
  ASSERT_EQ(CreateRegistryKey(root_ + u"\\A", kKeyRead, &key, &created), kErrorSuccess);
  EXPECT_FALSE(created);  // a parent made on the way
  for (const std::u16string& present :
       {root_, root_ + u"\\A\\B", u"\\" + root_ + u"\\\\a\\b\\", std::u16string()}) {
    EXPECT_EQ(OpenRegistryKey(present, kKeyRead, &key), kErrorSuccess) << N(present);
    EXPECT_NE(key, nullptr);
  }
  for (const std::u16string& missing : {root_ + u"\\A\\C", root_ + u"\\A\\B\\C"}) {
    EXPECT_EQ(OpenRegistryKey(missing, kKeyRead, &key), kErrorFileNotFound) << N(missing);
    EXPECT_EQ(key, nullptr);
  }
  // A zero unit is refused, not taken as the end of the path.
  const std::u16string zero = root_ + std::u16string(u"\\Z\0Y", 4);
  created = true;
  EXPECT_EQ(OpenRegistryKey(zero, kKeyRead, &key), kErrorFileNotFound);
  EXPECT_EQ(CreateRegistryKey(zero, kKeyRead | kKeyWrite, &key, &created), kErrorInvalidParameter);
  EXPECT_EQ(key, nullptr);
  EXPECT_FALSE(created);
  EXPECT_FALSE(SystemKeyExists(root_ + u"\\Z", KEY_WOW64_32KEY));
}

TEST_F(Win32RegistryTest, KeysAreMadeInThe32BitView) {
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(CreateRegistryKey(root_, kKeyRead | kKeyWrite, &key, nullptr), kErrorSuccess);
  EXPECT_TRUE(SystemKeyExists(root_, KEY_WOW64_32KEY));
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64)
    GTEST_SKIP() << "a 32-bit-only system has one view of the registry";
  EXPECT_TRUE(SystemKeyExists(u"SOFTWARE\\WOW6432Node\\" + name_, KEY_WOW64_64KEY));
  EXPECT_FALSE(SystemKeyExists(root_, KEY_WOW64_64KEY));
}

TEST_F(Win32RegistryTest, TheVariableNamesAHiveFileInstead) {
  zpc_test::TempDir dir;
  std::string native = dir.Join("hklm.reg");
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  hklm_.Set(native.c_str());
  EXPECT_EQ(RegistryHivePath(), U(dir.Join("hklm.reg")));  // with '/' separators

  std::unique_ptr<RegistryKey> key;
  bool created = false;
  ASSERT_EQ(CreateRegistryKey(root_, kKeyRead | kKeyWrite, &key, &created), kErrorSuccess);
  EXPECT_TRUE(created);
  EXPECT_EQ(key->SetValue(u"v", kRegDword, "\x05\0\0\0", 4), kErrorSuccess);
  EXPECT_EQ(QueryAll(root_, u"v").data, Bytes({5, 0, 0, 0}));
  EXPECT_NE(zpc_test::ReadBytes(dir.Join("hklm.reg")).find(N(u"[HKEY_LOCAL_MACHINE\\" + root_)),
            std::string::npos);
  EXPECT_FALSE(SystemKeyExists(root_, KEY_WOW64_32KEY));

  // A read-only hive (or lock file) is HKLM to a user who is not an
  // administrator: readable, not writable.
  for (const std::string& file : {dir.Join("hklm.reg"), dir.Join("hklm.reg.lock")}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(SetFileAttributesW(WinText(U(file)), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OpenRegistryKey(root_, kKeyRead, &key), kErrorSuccess);
    EXPECT_EQ(OpenRegistryKey(root_, kKeyRead | kKeyWrite, &key), kErrorAccessDenied);
    EXPECT_EQ(CreateRegistryKey(root_ + u"\\New", kKeyRead, &key, &created), kErrorAccessDenied);
    ASSERT_TRUE(SetFileAttributesW(WinText(U(file)), FILE_ATTRIBUTE_NORMAL));
  }
  // A hive in a folder that does not exist cannot be written either.
  hklm_.Set(dir.Join("missing/hklm.reg").c_str());
  EXPECT_EQ(CreateRegistryKey(root_, kKeyRead, &key, &created), kErrorAccessDenied);
  // An empty variable is the system's registry again.
  hklm_.Set("");
  EXPECT_EQ(RegistryHivePath(), u"");
  EXPECT_EQ(OpenRegistryKey(root_, kKeyRead, &key), kErrorFileNotFound);
}

}  // namespace
