// The registry and the profile strings on Windows are the system's own: what
// the seam gives must be what the system holds.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/profile.h"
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

// Profile files read through the system's calls.
class Win32ProfileTest : public ::testing::Test {
 protected:
  std::u16string Write(const std::string& bytes) {
    const std::string path = dir_.Join("p" + std::to_string(count_++) + ".ini");
    zpc_test::WriteBytes(path, bytes);
    return U(path);
  }
  zpc_test::TempDir dir_;
  int count_ = 0;
};

const char kProfile[] =
    "[Common]\r\n"
    "TryNo=7\r\n"
    "  spaced key  =   spaced value   \r\n"
    "dq=\"quoted value\"\r\n"
    "sq='single'\r\n"
    "empty=\r\n"
    "long=abcdef\r\n"
    "number=102abc\r\n"
    "negative=-5\r\n"
    "sentinel=\x01\r\n"
    "[Other]\r\n"
    "k=other\r\n";

std::string Utf16Le(const std::u16string& text) { return "\xFF\xFE" + Utf16Bytes(text, false); }

// Text in the system's ANSI code page, and back.
std::string ToAnsi(const std::u16string& text) {
  std::string out(text.size() * 4, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, WinText(text), static_cast<int>(text.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? n : 0);
  return out;
}

std::u16string FromAnsi(const std::string& bytes) {
  std::u16string out(bytes.size(), u'\0');
  const int n =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                          reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  out.resize(n > 0 ? n : 0);
  return out;
}

TEST_F(Win32ProfileTest, StringsFollowTheSystemsRules) {
  struct StringCase {
    const char* what;
    const char16_t* section;
    const char16_t* key;
    const char16_t* default_value;
    uint32_t size;  // buffer characters
    std::u16string expected;
    uint32_t result;
  };
  const StringCase cases[] = {
      {"plain", u"Common", u"TryNo", u"", 64, u"7", 1},
      {"names ignore case", u"COMMON", u"tryno", u"", 64, u"7", 1},
      {"blanks trimmed", u"common", u"spaced key", u"", 64, u"spaced value", 12},
      {"double quotes", u"common", u"dq", u"", 64, u"quoted value", 12},
      {"single quotes", u"common", u"sq", u"", 64, u"single", 6},
      {"empty value is not the default", u"common", u"empty", u"dflt", 64, u"", 0},
      {"other section", u"other", u"K", u"", 64, u"other", 5},
      {"missing key", u"common", u"nope", u"dflt  ", 64, u"dflt", 4},
      {"missing section", u"nope", u"TryNo", u"d", 64, u"d", 1},
      {"fits exactly", u"common", u"long", u"", 7, u"abcdef", 6},
      {"short buffer", u"common", u"long", u"", 4, u"abc", 3},
      {"buffer of one", u"common", u"long", u"", 1, u"", 0},
      {"short default", u"common", u"nope", u"defaults", 4, u"def", 3},
  };
  const std::u16string accented = u"caf\u00E9";
  const std::u16string ansi_text = U(kProfile) + u"[\u00C9t\u00E9]\r\nk=" + accented + u"\r\n";
  const std::string ansi = ToAnsi(ansi_text);
  ASSERT_EQ(FromAnsi(ansi), ansi_text) << "the code page " << GetACP() << " cannot hold the text";
  for (const std::u16string& path : {Write(ansi), Write(Utf16Le(ansi_text))}) {
    SCOPED_TRACE(N(path));
    for (const StringCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<char16_t> buffer(c.size + 1, u'#');
      EXPECT_EQ(ReadProfileString(c.section, c.key, c.default_value, buffer.data(), c.size, path),
                c.result);
      EXPECT_EQ(std::u16string(buffer.data()), c.expected) << N(buffer.data());
      EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the buffer
    }
    char16_t text[16];
    // Non-ASCII names in the file's own case: Wine folds only ASCII ones.
    EXPECT_EQ(ReadProfileString(u"\u00C9t\u00E9", u"K", u"", text, 16, path), 4u);
    EXPECT_EQ(std::u16string(text), accented);
  }
  char16_t text[16] = u"#";
  EXPECT_EQ(ReadProfileString(u"Common", u"TryNo", u"", nullptr, 16, Write(kProfile)), 0u);
  EXPECT_EQ(ReadProfileString(u"Common", u"TryNo", u"", text, 0, Write(kProfile)), 0u);
  EXPECT_EQ(text[0], u'#');
  EXPECT_EQ(ReadProfileString(u"Common", u"TryNo", u"dflt ", text, 16, dir_.UJoin("none.ini")), 4u);
  EXPECT_EQ(std::u16string(text), u"dflt");
  // No file at all is a missing one too, not the system's own profile.
  EXPECT_EQ(ReadProfileString(u"Common", u"TryNo", u"dflt ", text, 16, u""), 4u);
  EXPECT_EQ(std::u16string(text), u"dflt");
  EXPECT_EQ(ReadProfileInt(u"Common", u"TryNo", 9, u""), 9);
}

TEST_F(Win32ProfileTest, IntegersTakeTheLeadingDigits) {
  const std::u16string path = Write(kProfile);
  EXPECT_EQ(ReadProfileInt(u"common", u"NUMBER", -1, path), 102);
  EXPECT_EQ(ReadProfileInt(u"common", u"negative", -1, path), -5);
  EXPECT_EQ(ReadProfileInt(u"common", u"TryNo", -1, path), 7);
  EXPECT_EQ(ReadProfileInt(u"common", u"empty", -1, path), -1);
  EXPECT_EQ(ReadProfileInt(u"common", u"nope", -1, path), -1);
  EXPECT_EQ(ReadProfileInt(u"common", u"TryNo", 9, dir_.UJoin("none.ini")), 9);
}

TEST_F(Win32ProfileTest, LookupTellsMissingFromEmpty) {
  const std::u16string path = Write(kProfile);
  std::u16string value = u"x";
  EXPECT_TRUE(LookupProfileValue(u"common", u"empty", path, &value));
  EXPECT_EQ(value, u"");
  // A value that is one of the defaults the lookup tells missing keys by.
  EXPECT_TRUE(LookupProfileValue(u"common", u"sentinel", path, &value));
  EXPECT_EQ(value, u"\x01");
  EXPECT_TRUE(LookupProfileValue(u"COMMON", u"dq", path, &value));
  EXPECT_EQ(value, u"quoted value");
  // A value longer than a first read takes.
  const std::u16string big(5000, u'v');
  EXPECT_TRUE(LookupProfileValue(u"s", u"k", Write("[s]\r\nk=" + N(big) + "\r\n"), &value));
  EXPECT_EQ(value, big);
  value = u"x";
  EXPECT_FALSE(LookupProfileValue(u"common", u"nope", path, &value));
  EXPECT_FALSE(LookupProfileValue(u"nope", u"empty", path, &value));
  EXPECT_FALSE(LookupProfileValue(u"common", u"empty", dir_.UJoin("none.ini"), &value));
  EXPECT_EQ(value, u"x");
}

TEST_F(Win32ProfileTest, RelativePathsAreTakenAgainstTheCurrentDirectory) {
  Write("[s]\r\nk=here\r\nn=12\r\n");  // p0.ini
  wchar_t old[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, old), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(WinText(dir_.upath())));
  // A bare file name is where the system would look in the Windows folder.
  char16_t text[16];
  const uint32_t n = ReadProfileString(u"s", u"k", u"", text, 16, u"p0.ini");
  const int32_t i = ReadProfileInt(u"s", u"n", 3, u"p0.ini");
  std::u16string value;
  const bool found = LookupProfileValue(u"s", u"k", u"p0.ini", &value);
  ASSERT_TRUE(SetCurrentDirectoryW(old));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::u16string(text), u"here");
  EXPECT_EQ(i, 12);
  EXPECT_TRUE(found);
  EXPECT_EQ(value, u"here");
}

}  // namespace

#endif  // defined(_WIN32)
