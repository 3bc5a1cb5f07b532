#include "host/host_product.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/host_product_testing.h"
#include "platform/registry.h"
#include "test_hive.h"
#include "test_support.h"

namespace {

using popCtrl::HostProductCode;
using zpc_test::HiveKey;
using zpc_test::HiveString;

TEST(InstallPathMatchesTest, Cases) {
  struct Case {
    const char16_t* install;
    const char16_t* host;
    bool match;
  };
  const Case cases[] = {
      // Letter case and trailing separators do not count.
      {u"/Opt/Program Files/X/", u"/opt/program files/x/bin/host", true},
      {u"/opt/x\\", u"/opt/x/host", true},
      {u"/opt/x//\\/", u"/opt/x/host", true},
      {u"/opt/x", u"/OPT/X/HOST", true},
      // Only the characters are compared: no separator is needed after them.
      {u"/opt/x", u"/opt/xy/host", true},
      // The root reduces to nothing and matches every host.
      {u"/", u"/opt/x/host", true},
      // The install path must begin the host path.
      {u"/x", u"/opt/x/host", false},
      {u"/opt/x/host/more", u"/opt/x/host", false},
      {u"/opt/y", u"/opt/x/host", false},
      // Only ASCII letters fold, whatever the locale.
      {u"/opt/\u00c9", u"/opt/\u00e9/host", false},
      {u"/opt/\u00e9", u"/opt/\u00e9/host", true},
      // Empty texts never match.
      {u"", u"/opt/x/host", false},
      {u"/opt", u"", false},
      // '\\' and '/' are one separator, in either text and at the end: the
      // seam gives the host path with '/', Windows records install paths
      // with '\\'.
      {u"C:\\Program Files\\X\\", u"c:/program files/x/bin/host.exe", true},
      {u"C:\\Program Files\\X\\\\", u"C:/Program Files/X", true},
      {u"c:/program files/x/", u"C:\\Program Files\\X\\host.exe", true},
      {u"C:\\Program Files/X\\/", u"c:/program files\\x/host.exe", true},
      {u"c:\\program files\\x", u"c:/program files/xy/host.exe", true},
      {u"C:\\", u"c:/any/where/host.exe", true},
      {u"C:\\", u"d:/any/where/host.exe", false},
      {u"\\program files\\x", u"c:/program files/x/host.exe", false},
      {u"C:\\Program Files\\Y\\", u"c:/program files/x/host.exe", false},
      {u"\\", u"c:/x/host.exe", true},  // reduces to nothing, as "/" does
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popCtrl::InstallPathMatches(c.install, c.host), c.match)
        << zpc_test::N(c.install) << " in " << zpc_test::N(c.host);
  }
}

TEST(LogSwitchKeyTest, ChosenByProduct) {
  const std::u16string kSuiteKey = u"Software\\Tarvel\\antivirus\\sysopt";
  EXPECT_EQ(popCtrl::LogSwitchKey(popCtrl::kHostSuite), kSuiteKey);
  EXPECT_EQ(popCtrl::LogSwitchKey(popCtrl::kHostBrellis), kSuiteKey);
  EXPECT_EQ(popCtrl::LogSwitchKey(popCtrl::kHostTessamo), kSuiteKey);
  EXPECT_EQ(popCtrl::LogSwitchKey(popCtrl::kHostPelmark), u"SOFTWARE\\Ondaro\\Pelmark");
  EXPECT_EQ(popCtrl::LogSwitchKey(popCtrl::kHostVostrel), u"SOFTWARE\\vostrel");
  EXPECT_EQ(popCtrl::LogSwitchKey(3), kSuiteKey);
}

struct Product {
  const char* name;
  const char* key;
  const char* value;
  HostProductCode code;
};

// In the order they are tried.
const Product kProducts[] = {
    {"Suite", "SOFTWARE\\Tarvel\\Antivirus", "ProgramPath", popCtrl::kHostSuite},
    {"Pelmark", "SOFTWARE\\Ondaro\\Pelmark", "AppPath", popCtrl::kHostPelmark},
    {"Vostrel", "SOFTWARE\\vostrel", "ProgramPath", popCtrl::kHostVostrel},
    {"Brellis", "SOFTWARE\\Brellis", "Install Path", popCtrl::kHostBrellis},
    {"Tessamo", "SOFTWARE\\Mirtan\\tessamo", "ProgramPath", popCtrl::kHostTessamo},
};
const Product& Row(const char* name) {
  for (const Product& p : kProducts) {
    if (std::string(p.name) == name) return p;
  }
  std::abort();
}

class HostProductTest : public ::testing::Test {
 protected:
  HostProductTest() : hive_(host_.dir()) {}
  void SetUp() override { popCtrl::ResetHostProductCodeForTesting(); }
  void TearDown() override { popCtrl::ResetHostProductCodeForTesting(); }

  // A host whose process may not rewrite the hive.
  struct HiveWritesDenied {
    explicit HiveWritesDenied(popCtrl::platform::Env* target) : env(target) {
      env.Inject(popCtrl::platform::FaultInjectingEnv::Call::kHiveWritable, {});
    }
    popCtrl::platform::FaultInjectingEnv env;
    popCtrl::platform::ScopedEnv installed{&env};
  };

  // The host folder, where the fake host executable lies.
  std::string HostFolder() const { return host_.dir().path(); }
  std::string ParentFolder() const { return HostFolder().substr(0, HostFolder().rfind('/')); }

  // A hive in which each named product records the given install path,
  // followed by the extra lines.
  void Install(const std::vector<std::pair<const char*, std::string>>& installs,
               const std::string& extra = "") {
    std::string body;
    for (const auto& [name, path] : installs) {
      const Product& p = Row(name);
      body += HiveKey(p.key, HiveString(p.value, path));
    }
    hive_.Write(body + extra);
  }

  zpc_test::HostFixture host_;
  zpc_test::TempHive hive_;
};

TEST_F(HostProductTest, EachProductDetectedFromItsInstallPath) {
  for (const Product& p : kProducts) {
    SCOPED_TRACE(p.name);
    // The other products record folders of their own; so do some unrelated keys.
    std::string body = HiveKey("SOFTWARE\\Other", HiveString("ProgramPath", HostFolder()));
    for (const Product& other : kProducts) {
      const std::string path =
          &other == &p ? HostFolder() + "/" : "/nowhere/" + std::string(other.name);
      body += HiveKey(other.key, HiveString(other.value, path));
    }
    hive_.Write(body);
    EXPECT_EQ(popCtrl::DetectHostProductCode(), p.code);
  }
}

// A later product whose install path also matches shows that the earlier
// one was recognised, even for the Suite, whose code is also the default.
TEST_F(HostProductTest, EarlierRowWins) {
  struct Case {
    std::vector<const char*> installed;
    HostProductCode expected;
  };
  const Case cases[] = {
      {{"Suite", "Pelmark"}, popCtrl::kHostSuite},
      {{"Pelmark", "Vostrel"}, popCtrl::kHostPelmark},
      {{"Vostrel", "Brellis"}, popCtrl::kHostVostrel},  // the table's order, not the codes'
      {{"Brellis", "Tessamo"}, popCtrl::kHostBrellis},
      {{"Tessamo", "Brellis"}, popCtrl::kHostBrellis},
      {{"Tessamo", "Vostrel", "Pelmark", "Brellis", "Suite"}, popCtrl::kHostSuite},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<const char*, std::string>> installs;
    std::string trace;
    for (const char* name : c.installed) {
      // The later ones by a parent folder: it matches too.
      installs.emplace_back(name, installs.empty() ? HostFolder() : ParentFolder());
      trace += std::string(name) + " ";
    }
    SCOPED_TRACE(trace);
    Install(installs);
    EXPECT_EQ(popCtrl::DetectHostProductCode(), c.expected);
  }
}

TEST_F(HostProductTest, InstallPathForms) {
  struct Case {
    const char* what;
    std::string values;  // value lines of the Pelmark key
    bool detected;
  };
  std::string upper = HostFolder();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string expand_hex;  // HostFolder as REG_EXPAND_SZ: UTF-16LE with its terminator
  for (char c : HostFolder() + std::string(1, '\0')) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "%02x,00,", static_cast<unsigned char>(c));
    expand_hex += byte;
  }
  expand_hex.pop_back();
  // The folder as Windows records it, with '\\' (escaped for the hive).
  std::string backslashed;
  for (char c : upper) backslashed += c == '/' ? std::string("\\\\") : std::string(1, c);
  // Trailing separators are dropped before comparing, but the value must
  // still fit the 260-unit buffer with its terminator.
  const std::string fits = HostFolder() + std::string(259 - HostFolder().size(), '/');
  const std::string too_long = fits + "/";
  const Case cases[] = {
      {"exact folder", HiveString("AppPath", HostFolder()), true},
      {"upper case, trailing slash", HiveString("AppPath", upper + "/"), true},
      {"backslashes, trailing backslash", "\"AppPath\"=\"" + backslashed + "\\\\\"\n", true},
      {"prefix of the folder name",
       HiveString("AppPath", HostFolder().substr(0, HostFolder().size() - 3)), true},
      {"REG_EXPAND_SZ", "\"AppPath\"=hex(2):" + expand_hex + "\n", true},
      {"259 units", HiveString("AppPath", fits), true},
      {"260 units", HiveString("AppPath", too_long), false},
      {"REG_DWORD", "\"AppPath\"=dword:00000001\n", false},
      {"other value name", HiveString("ProgramPath", HostFolder()), false},
      {"sibling folder", HiveString("AppPath", HostFolder() + "-other"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hive_.Write(HiveKey(Row("Pelmark").key, c.values));
    EXPECT_EQ(popCtrl::DetectHostProductCode(),
              c.detected ? popCtrl::kHostPelmark : popCtrl::kHostSuite);
  }
}

// Pelmark and Brellis are opened for writing as well, so a process that may
// not rewrite the hive does not recognise them; the others it does.
TEST_F(HostProductTest, ReadWriteProductsNeedAWritableHive) {
  const HiveWritesDenied denied(&host_.env());
  for (const Product& p : kProducts) {
    SCOPED_TRACE(p.name);
    Install({{p.name, HostFolder()}, {"Tessamo", "/"}});
    const bool needs_write = p.code == popCtrl::kHostPelmark || p.code == popCtrl::kHostBrellis;
    EXPECT_EQ(popCtrl::DetectHostProductCode(), needs_write ? popCtrl::kHostTessamo : p.code);
  }
}

TEST_F(HostProductTest, NoProductOrNoHostPathIsSuite) {
  hive_.Write("");
  EXPECT_EQ(popCtrl::DetectHostProductCode(), popCtrl::kHostSuite);
  // "/" matches every host path, but there is none to match.
  Install({{"Vostrel", "/"}});
  EXPECT_EQ(popCtrl::DetectHostProductCode(), popCtrl::kHostVostrel);
  host_.env().SetExecutablePath(u"");
  EXPECT_EQ(popCtrl::DetectHostProductCode(), popCtrl::kHostSuite);
}

TEST_F(HostProductTest, CodeIsDetectedOnceAndCached) {
  Install({{"Pelmark", HostFolder()}});
  EXPECT_EQ(popCtrl::GetHostProductCode(), popCtrl::kHostPelmark);
  Install({{"Vostrel", HostFolder()}});
  EXPECT_EQ(popCtrl::GetHostProductCode(), popCtrl::kHostPelmark);
  popCtrl::ResetHostProductCodeForTesting();
  EXPECT_EQ(popCtrl::GetHostProductCode(), popCtrl::kHostVostrel);
}

bool KeyExists(const std::u16string& path) {
  std::unique_ptr<popCtrl::platform::RegistryKey> key;
  return popCtrl::platform::OpenRegistryKey(path, popCtrl::platform::kKeyRead, &key) ==
         popCtrl::platform::kErrorSuccess;
}

TEST_F(HostProductTest, CreateLogSwitchKeyCreatesTheProductsKey) {
  const std::u16string kSuiteKey = u"Software\\Tarvel\\antivirus\\sysopt";
  struct Case {
    const char* installed;  // null: no product
    bool suite_key;         // the product's switch key is the Suite's
  };
  const Case cases[] = {{nullptr, true}, {"Brellis", true}, {"Vostrel", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed ? c.installed : "none");
    popCtrl::ResetHostProductCodeForTesting();
    std::vector<std::pair<const char*, std::string>> installs;
    if (c.installed) installs.emplace_back(c.installed, HostFolder());
    Install(installs, HiveKey("SOFTWARE\\Keep", HiveString("Name", "kept")));
    ASSERT_FALSE(KeyExists(kSuiteKey));
    popCtrl::CreateLogSwitchKey();
    EXPECT_EQ(KeyExists(kSuiteKey), c.suite_key);
    EXPECT_TRUE(KeyExists(popCtrl::LogSwitchKey(popCtrl::GetHostProductCode())));
    // What was there stays.
    std::unique_ptr<popCtrl::platform::RegistryKey> keep;
    ASSERT_EQ(
        popCtrl::platform::OpenRegistryKey(u"SOFTWARE\\Keep", popCtrl::platform::kKeyRead, &keep),
        popCtrl::platform::kErrorSuccess);
    uint32_t size = 0;
    EXPECT_EQ(keep->QueryValue(u"Name", nullptr, nullptr, &size), popCtrl::platform::kErrorSuccess);
    EXPECT_EQ(size, 10u);
  }
}

// Hand-written hives keep their comments, blank lines and layout: the new
// key's line is added at the end, in the file's own encoding.
TEST_F(HostProductTest, StartUpLeavesTheHivesTextAlone) {
  const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Tarvel\\antivirus\\sysopt]";
  const std::string body =
      "Windows Registry Editor Version 5.00\r\n\r\n; set by the installer, do not edit\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\r\n  \"Name\"=\"kept\"   \r\n\r\n\r\n;end";
  auto utf16 = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
      out.push_back(c);
      out.push_back('\0');
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"UTF-8, no final line end", body, body + "\r\n\r\n" + key + "\r\n"},
      {"UTF-8 with BOM, final line end", "\xEF\xBB\xBF" + body + "\n",
       "\xEF\xBB\xBF" + body + "\n\r\n" + key + "\r\n"},
      {"UTF-16", "\xFF\xFE" + utf16(body + "\r\n"), "\xFF\xFE" + utf16(body + "\r\n\r\n" + key + "\r\n")},
      {"empty", "", "Windows Registry Editor Version 5.00\r\n\r\n" + key + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    popCtrl::ResetHostProductCodeForTesting();
    zpc_test::WriteBytes(hive_.path(), c.before);
    popCtrl::CreateLogSwitchKey();
    EXPECT_EQ(zpc_test::ReadBytes(hive_.path()), c.after);
    EXPECT_TRUE(KeyExists(u"Software\\Tarvel\\antivirus\\sysopt"));
  }
}

TEST_F(HostProductTest, CreateLogSwitchKeyFailureIsPassedOver) {
  hive_.Write(HiveKey("SOFTWARE\\Keep"));
  const std::string before = zpc_test::ReadBytes(hive_.path());
  {
    const HiveWritesDenied denied(&host_.env());
    popCtrl::CreateLogSwitchKey();
    EXPECT_FALSE(KeyExists(u"Software\\Tarvel\\antivirus\\sysopt"));
    EXPECT_EQ(zpc_test::ReadBytes(hive_.path()), before);
  }

  // A hive whose folder does not exist cannot be created either.
  const zpc_test::ScopedEnvVar missing_hive("ZPOPCTRL_HKLM",
                                            host_.dir().Join("missing/hklm.reg").c_str());
  popCtrl::CreateLogSwitchKey();
  EXPECT_FALSE(KeyExists(u"Software\\Tarvel\\antivirus\\sysopt"));
  EXPECT_FALSE(zpc_test::Exists(host_.dir().Join("missing")));
}

}  // namespace
