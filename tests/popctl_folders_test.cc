// popctl and the folders of the host it acts for: where the data root comes
// from, what is said when a folder cannot serve, that the reading commands
// leave every folder and the hive exactly as they were, and that info's
// exit code says whether the host's environment is healthy.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/portable/utf.h"
#include "popctl_fixture.h"
#include "quality/zaef_container.h"
#include "store/ini_encrypt.h"
#include "support/ztime.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const char kHiveHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";
const char kSwitchOn[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Tarvel\\antivirus\\sysopt]\r\n\"needWriteLog\"=dword:"
    "00000001\r\n";

class PopctlFoldersTest : public zpc_test::PopctlFixture {
 protected:
  // Everything the reading commands must leave as it was.
  std::map<std::string, std::string> Everything() const {
    std::map<std::string, std::string> all;
    for (const zpc_test::TempDir* dir : {&host_, &root_, &hive_, &session_}) {
      const auto files = zpc_test::Snapshot(dir->path());
      all.insert(files.begin(), files.end());
    }
    return all;
  }

  // A data root as a host in use has it: both policy files, today's
  // records, the event record, a set-aside day file and a white list.
  void FillDataRoot() {
    const std::string data = root_.Join("data/popctrl");
    zpc_test::WriteBytes(data + "/cfg/pcctrl.dat", "[7]\nc=5\nd=8\n[8]\ni=5\n");
    zpc_test::WriteBytes(data + "/cfg/spctrl.dat", "[com]\ns=1\n[P]\nc=3\n");
    popCtrl::ZIniEncrypt day;
    day.ParsePlainText(u"[7]\nc=2\nlt=1700000000\n[com]\nc=2\n");
    fs::create_directories(data + "/rec/pcrec");
    ASSERT_TRUE(day.Save(zpc_test::U(data + "/rec/pcrec/") + popCtrl::GetTodayUtcDate()));
    ASSERT_TRUE(day.Save(zpc_test::U(data + "/rec/pcrec/20240101.bad-20240101000000")));
    zpc_test::WriteBytes(data + "/rec/pcevt.dat", "[evt]\r\n7=0\r\n");
    ASSERT_TRUE(popCtrl::WriteZaefContainer(root_.UJoin("data/whiteurl.dat"),
                                            "<root><whiteiphost/></root>"));
  }

  zpc_test::TempDir root_;  // a data root apart from popctl's folder
};

// Nothing at all is created or rewritten by a command that only reads:
// not the folder "log" or the log file, not the hive or its key, not a day
// file, not a refusal count, not the session folder. The hives: without
// the log switch's key (a start-up would add it), with the log switched on
// (a line would create the log), and none at all (it would be created).
TEST_F(PopctlFoldersTest, ReadingCommandsChangeNothingOnDisk) {
  FillDataRoot();
  const std::string bad = root_.Join("data/popctrl/rec/pcrec/20240101.bad-20240101000000");
  const std::vector<std::vector<std::string>> all = {
      {"info"},
      {"info", "--json"},
      {"explain", "7", "P"},
      {"explain", "7", "--json"},
      {"policy", "7", "P"},
      {"policy", "--json", "7"},
      {"policy", "check"},
      {"policy", "check", "--json"},
      {"records"},
      {"records", "--json"},
      {"records", "--file", bad},
      {"events"},
      {"events", "--json"},
      {"quality"},
      {"quality", "--json"},
      {"whitelist", "unpack", root_.Join("data/whiteurl.dat")},
      {},  // info, the default
  };
  // Only info loads the module, whose start-up is what writes for a host.
  const std::vector<std::vector<std::string>> loading = {{"info"}, {"info", "--json"}, {}};
  const struct {
    const char* what;
    std::string hive;  // the file's bytes; empty: no hive file
    const std::vector<std::vector<std::string>>* commands;
  } hives[] = {
      {"the log switched on", std::string(kHiveHeader) + kSwitchOn, &all},
      {"no log-switch key",
       std::string(kHiveHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\r\n\"v\"=\"1\"\r\n",
       &loading},
      {"no hive file", "", &loading},
  };
  for (const auto& h : hives) {
    fs::remove(HivePath());
    if (!h.hive.empty()) zpc_test::WriteBytes(HivePath(), h.hive);
    for (const std::vector<std::string>& args : *h.commands) {
      std::string name = h.what;
      for (const std::string& arg : args) name += " " + arg;
      SCOPED_TRACE(name);
      const auto before = Everything();
      const int code = Popctl(args, {{"ZPOPCTRL_DATA_ROOT", root_.path()}});
      EXPECT_LE(code, 1) << Err();
      EXPECT_EQ(Everything(), before);
    }
  }
}

// --root names the data root for popctl and for the module it loads: the
// records, the log and its folder all go there, and nothing beside popctl.
TEST_F(PopctlFoldersTest, RootOptionMovesEverythingTheModuleWrites) {
  zpc_test::WriteBytes(HivePath(), std::string(kHiveHeader) + kSwitchOn);
  ASSERT_EQ(Popctl({"show", "7", "P", "--for", "0", "--root", root_.path()}), 0) << Err();
  EXPECT_TRUE(zpc_test::Exists(root_.Join("data/popctrl/rec/pcevt.dat")));
  EXPECT_NE(zpc_test::ReadBytes(root_.Join("popcontrol.log")).find("Set Pop Showed! [ret]:1"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(root_.Join("log")));
  EXPECT_EQ(zpc_test::Snapshot(host_.path()).size(), 2u) << "popctl and the module only";
}

TEST_F(PopctlFoldersTest, DataRootComesFromRootThenTheVariableThenPopctlsFolder) {
  // --root relative to the current folder (the test's own, which popctl
  // inherits), made absolute. Made below it, where a relative path always
  // leads (the temporary folder may be on another drive).
  const std::string relative =
      "popctl-root-" + std::to_string(popCtrl::platform::CurrentProcessId());
  fs::create_directory(relative);
  const std::string relative_absolute =
      popCtrl::platform::Utf16ToUtf8((fs::current_path() / relative).generic_u16string());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Variables variables;
    std::string line;
  };
  const Case cases[] = {
      {"neither", {"info"}, {}, "data root: " + host_.path() + " (popctl's folder)"},
      {"the variable",
       {"info"},
       {{"ZPOPCTRL_DATA_ROOT", root_.path() + "/"}},
       "data root: " + root_.path() + " (ZPOPCTRL_DATA_ROOT)"},
      {"--root over the variable",
       {"--root", root_.path(), "info"},
       {{"ZPOPCTRL_DATA_ROOT", host_.path()}},
       "data root: " + root_.path() + " (--root)"},
      {"--root after the command, relative, over a relative variable",
       {"info", "--root", relative},
       {{"ZPOPCTRL_DATA_ROOT", "elsewhere"}},
       "data root: " + relative_absolute + " (--root)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Popctl(c.args, c.variables), 0) << Err();
    EXPECT_NE(Out().find(c.line + "\n"), std::string::npos) << Out();
  }
  fs::remove_all(relative);
}

// A folder that cannot serve is said, and nothing is done: a relative
// variable, which the module ignores, is a usage error; a data root that is
// not there makes every command stop (info says it is degraded), and it is
// not created.
TEST_F(PopctlFoldersTest, FolderProblemsAreSaidAndStopTheCommand) {
  const std::string missing = root_.Join("missing");
  zpc_test::WriteBytes(root_.Join("a-file"), "x");
  struct Case {
    const char* what;
    Variables variables;
    std::vector<std::string> root;  // --root DIR, or nothing
    int exit_code;
    std::string message;  // stderr, one line
  };
  const Case cases[] = {
      {"relative data root",
       {{"ZPOPCTRL_DATA_ROOT", "data-root"}},
       {},
       2,
       "popctl: ZPOPCTRL_DATA_ROOT=data-root is a relative folder, which the module ignores: give "
       "an absolute one"},
      {"relative session folder",
       {{"ZPOPCTRL_SESSION_DIR", "session"}},
       {},
       2,
       "popctl: ZPOPCTRL_SESSION_DIR=session is a relative folder, which the module ignores: "
       "give an absolute one"},
      {"missing data root",
       {},
       {"--root", missing},
       1,
       "popctl: data root " + missing + " (--root) does not exist"},
      {"data root that is a file",
       {},
       {"--root", root_.Join("a-file")},
       1,
       "popctl: data root " + root_.Join("a-file") + " (--root) is not a folder"},
  };
  const std::vector<std::vector<std::string>> commands = {{"can-show", "7", "P"},
                                                          {"show", "7", "P", "--for", "0"},
                                                          {"explain", "7"},
                                                          {"records"},
                                                          {"events"},
                                                          {"policy", "7"},
                                                          {"policy", "check"},
                                                          {"quality"}};
  for (const Case& c : cases) {
    for (std::vector<std::string> args : commands) {
      SCOPED_TRACE(std::string(c.what) + ": " + args[0]);
      args.insert(args.end(), c.root.begin(), c.root.end());
      EXPECT_EQ(Popctl(args, c.variables), c.exit_code);
      EXPECT_EQ(ErrLines(), std::vector<std::string>{c.message});
      EXPECT_EQ(Out(), "");
    }
    // info shows the rest, and says why the host is degraded.
    std::vector<std::string> info = {"info"};
    info.insert(info.end(), c.root.begin(), c.root.end());
    EXPECT_EQ(Popctl(info, c.variables), c.exit_code);
    if (c.exit_code == 1) {
      // The first reason; a file as the data root also has no record folder.
      ASSERT_FALSE(ErrLines().empty());
      EXPECT_EQ(ErrLines()[0], "popctl: degraded: " + c.message.substr(sizeof "popctl: " - 1));
      EXPECT_NE(Out().find("\nstate: degraded\n"), std::string::npos) << Out();
    }
  }
  EXPECT_FALSE(zpc_test::Exists(missing));
  EXPECT_EQ(zpc_test::Snapshot(host_.path()).size(), 2u) << "popctl and the module only";
}

// info's exit code is the host's health: 0 only when the module can keep
// its records and share its events.
TEST_F(PopctlFoldersTest, InfoIsHealthyOnlyWhenTheModuleCanDoItsWork) {
  EXPECT_EQ(Popctl("info"), 0) << Err();
  EXPECT_EQ(Err(), "");
  EXPECT_NE(Out().find("\nstate: healthy\n"), std::string::npos) << Out();

  zpc_test::WriteBytes(host_.Join("data"), "a file where the records would go");
  EXPECT_EQ(Popctl("info"), 1);
  const std::vector<std::string> lines = ErrLines();
  ASSERT_EQ(lines.size(), 1u) << Err();
  // (The platform's words for why come between the two.)
  EXPECT_EQ(lines[0].rfind("popctl: degraded: record folder " + host_.Join("data/popctrl/rec") +
                               " is not writable (",
                           0),
            0u)
      << Err();
  EXPECT_NE(lines[0].find("): no show is counted, no limit holds"), std::string::npos) << Err();
}

}  // namespace
