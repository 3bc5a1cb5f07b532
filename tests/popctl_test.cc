// popctl as a Unix tool, run as itself from a host folder of its own: exit
// codes, usage errors, the module's absence, and explain beside can-show.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/named_event.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// popctl's file name in a host folder, as the build names it.
const std::string kPopctl = fs::path(ZPC_POPCTL_PATH).filename().string();

class PopctlTest : public ::testing::Test {
 protected:
  PopctlTest() {
    fs::copy_file(ZPC_POPCTL_PATH, host_.Join(kPopctl));
    fs::copy_file(ZPC_MODULE_PATH, host_.Join(zpc_test::ModuleFile()));
    fs::create_directory(session_.Join("s"));
    fs::permissions(session_.Join("s"), fs::perms::owner_all, fs::perm_options::replace);
  }

  // Runs popctl with args (no quoting needed) and keeps its output.
  int Popctl(const std::string& args) {
    return zpc_test::RunProgram(host_.Join(kPopctl), args, session_.Join("out"),
                                session_.Join("err"),
                                {{"ZPOPCTRL_HKLM", session_.Join("hklm.reg")},
                                 {"ZPOPCTRL_SESSION_DIR", session_.Join("s")},
                                 {"ZPOPCTRL_DATA_ROOT", ""},
                                 {"LD_LIBRARY_PATH", ""}});
  }
  std::string Out() const { return zpc_test::ReadBytes(session_.Join("out")); }
  std::string Err() const { return zpc_test::ReadBytes(session_.Join("err")); }

  // Every file of the host folder, with its bytes.
  std::map<std::string, std::string> HostFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(host_.path()))
      files[entry.path().string()] =
          entry.is_regular_file() ? zpc_test::ReadBytes(entry.path().string()) : "<dir>";
    return files;
  }

  zpc_test::TempDir host_;     // popctl's folder: the data root
  zpc_test::TempDir session_;  // hive, session folder, output
};

TEST_F(PopctlTest, UsageErrorsExit2WithTheParsersMessage) {
  struct Case {
    const char* args;
    const char* message;  // part of what stderr says
  };
  const Case cases[] = {
      {"bogus", "bogus"},
      {"can-show", "CATEGORY is required"},
      {"can-show seven", "CATEGORY"},
      {"show 1 P", "--for is required"},
      {"show 1 P --for inf", "0 to 86400"},
      {"show 1 P --for nan", "0 to 86400"},
      {"show 1 P --for -5", "0 to 86400"},
      {"show 1 P --for 1e16", "0 to 86400"},
      {"show 1 P --for 86400.5", "0 to 86400"},
      {"explain", "CATEGORY is required"},
      {"records --date 2024-06-20", "not a date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Popctl(c.args), 2);
    EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
  }
  EXPECT_FALSE(zpc_test::Exists(host_.Join("data"))) << "nothing ran";
}

TEST_F(PopctlTest, VersionHelpAndAShowOfNoTime) {
  // The module's version is read from its file: it exports nothing that says it.
  EXPECT_EQ(Popctl("--version"), 0) << Err();
  EXPECT_EQ(Out(), "popctl " ZPC_VERSION "\nmodule: " + host_.Join(zpc_test::ModuleFile()) +
                       " (zpopctrl " ZPC_VERSION ")\n");
  EXPECT_EQ(Popctl("--help"), 0);
  EXPECT_NE(Out().find("Exit codes:"), std::string::npos);
  EXPECT_EQ(Popctl("show 3 P --for 0"), 0) << Err();
  EXPECT_NE(Out().find("disappeared"), std::string::npos);
}

TEST_F(PopctlTest, MissingModuleSaysWhy) {
  fs::remove(host_.Join(zpc_test::ModuleFile()));
  for (const char* args : {"info", "can-show 1 P", "--version"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Popctl(args), 2);
    EXPECT_NE(Err().find("cannot load the module"), std::string::npos) << Err();
    // The loader's own words, naming what it looked for.
    EXPECT_NE(Err().find(zpc_test::ModuleFile() + ": "), std::string::npos) << Err();
  }
}

TEST_F(PopctlTest, InfoNamesTheFoldersAndWhetherTheyAreUsable) {
  ASSERT_EQ(Popctl("info"), 0) << Err();
  EXPECT_NE(Out().find("data root: " + host_.path() + " (the host's folder)"), std::string::npos)
      << Out();
  EXPECT_NE(Out().find("record folder: " + host_.path() + "/data/popctrl/rec: writable"),
            std::string::npos)
      << Out();
#if defined(_WIN32)  // kernel events, in the namespace the variable names
  const popCtrl::platform::SessionFolderReport session = [&] {
    const zpc_test::ScopedEnvVar variable("ZPOPCTRL_SESSION_DIR", session_.Join("s").c_str());
    return popCtrl::platform::InspectSessionFolder();
  }();
  EXPECT_NE(Out().find("session folder: " + zpc_test::N(session.path) + ": " +
                       zpc_test::N(session.state)),
            std::string::npos)
      << Out();
#else
  EXPECT_NE(Out().find("session folder: " + session_.Join("s") + ": private"), std::string::npos)
      << Out();
#endif
  // A data root below a file cannot be written.
  zpc_test::WriteBytes(host_.Join("data"), "a file");
  ASSERT_EQ(Popctl("info"), 0) << Err();
  EXPECT_NE(Out().find("/data/popctrl/rec: NOT writable"), std::string::npos) << Out();
}

TEST_F(PopctlTest, ExplainAnswersAsCanShowAndWritesNothing) {
  zpc_test::WriteBytes(host_.Join("data/popctrl/cfg/pcctrl.dat"), "[5]\ns=0\n[6]\nc=0\n");
  struct Case {
    const char* args;
    int exit_code;
    const char* line;  // a line explain prints
  };
  const Case cases[] = {
      {"7 P", 0, "answer: allowed (CanShow 1, CanShowEx 1"},
      {"5 P", 1, "switch         REFUSE  category s=0, pop s=1, all pops s=1"},
      {"6", 1, "show times     REFUSE  category 0/0, all pops 0/65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto before = HostFiles();
    EXPECT_EQ(Popctl(std::string("explain ") + c.args), c.exit_code) << Err();
    EXPECT_NE(Out().find(c.line), std::string::npos) << Out();
    EXPECT_EQ(HostFiles(), before) << "explain wrote something";
    EXPECT_EQ(Popctl(std::string("can-show ") + c.args), c.exit_code);
  }
}

TEST_F(PopctlTest, ExplainOnBrokenPolicyFilesSaysHowTheyWereRead) {
  const std::string pcctrl = host_.Join("data/popctrl/cfg/pcctrl.dat");
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* says;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directories(pcctrl); }, "cannot be read"},
      {"UTF-16", [&] { zpc_test::WriteBytes(pcctrl, std::string("\xFF\xFE[\0" "7\0]\0", 8)); },
       "category file"},
      {"binary", [&] { zpc_test::WriteBytes(pcctrl, std::string("[7]\ns=0\n\x01\x02\0\x03[8]", 16)); },
       "read up to line 3 only"},
      {"oversized", [&] { zpc_test::WriteBytes(pcctrl, "[7]\ns=0\n" + std::string(2097152, ' ')); },
       "over 2097152 bytes: read as empty"},
      {"a comment line", [&] { zpc_test::WriteBytes(pcctrl, "[8]\nc=1\n; note\n[7]\ns=0\n"); },
       "read up to line 3 only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(host_.Join("data"), ec);
    c.make();
    const auto before = HostFiles();
    const int explained = Popctl("explain 7 P");
    EXPECT_LE(explained, 1) << Err();
    EXPECT_NE(Out().find(c.says), std::string::npos) << Out();
    EXPECT_EQ(HostFiles(), before) << "explain wrote something";
    EXPECT_EQ(Popctl("can-show 7 P"), explained);
  }
}

}  // namespace
