// popctl as a Unix tool, run as itself from a host folder of its own: exit
// codes, usage errors and help, the module's absence, explain beside
// can-show, show asking first, and what records and events print.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/named_event.h"
#include "platform/portable/utf.h"
#include "platform/process.h"
#include "platform_facts.h"
#include "popctl_fixture.h"
#include "store/ini_encrypt.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs popctl as a child process in the test's own host folder, then checks its exit code, its
// standard output and error, and the files it left behind. A test first lays policy or record
// files under data/popctrl, calls Popctl, and only then reads Out, Err or ErrLines, which speak of
// the latest run. HostFiles is taken before and after a command to prove that it wrote nothing.
// The free functions further down split and count printed text, write scrambled day files and keep
// a second popctl on screen while the first one is questioned.
class PopctlTest : public zpc_test::PopctlFixture {
 protected:
  // Every file of the host folder, with its bytes.
  std::map<std::string, std::string> HostFiles() const {
    // The map sorts by path, so two snapshots compare equal whatever order the folder is walked
    // in. Folders get an entry too, so a command that creates just an empty folder is also caught.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(host_.path()))
      files[entry.path().string()] =
          entry.is_regular_file() ? zpc_test::ReadBytes(entry.path().string()) : "<dir>";
    return files;
  }
};

TEST_F(PopctlTest, UsageErrorsExit2WithTheParsersMessage) {
  struct Case {
    const char* args;
    const char* message;  // part of what stderr says
  };
  // Values for --for lie just past either end of the range or are no finite number. NaN matters by
  // itself: it compares false with both bounds, so a check that only asks "below 0 or above 86400"
  // would let it through.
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
      {"records --date 2024-13-01", "not a date; give a UTC date as YYYYMMDD or YYYY-MM-DD"},
      {"records --date 2024/06/20", "YYYYMMDD or YYYY-MM-DD"},
      {"records --date 20240620 --file x", "excludes"},
      {"policy 7 --bogus", "--bogus"},
      {"--root", "--root"},
      // A word that is no command is named, with the nearest command.
      {"infoo", "unknown command \"infoo\": the nearest is \"info\""},
      {"polcy check", "unknown command \"polcy\": the nearest is \"policy\""},
      {"can_show 7", "the nearest is \"can-show\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Popctl(c.args), 2);
    EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
    // One line, the parser's included, that says whose it is.
    const std::vector<std::string> lines = ErrLines();
    // ASSERT rather than EXPECT, because the next check indexes lines[0], which does not exist
    // when nothing was printed.
    ASSERT_EQ(lines.size(), 1u) << Err();
    // rfind with position 0 can match only at the start of the line, so this is a "starts with"
    // test.
    EXPECT_EQ(lines[0].rfind("popctl: ", 0), 0u) << Err();
  }
  EXPECT_FALSE(zpc_test::Exists(host_.Join("data"))) << "nothing ran";
}

TEST_F(PopctlTest, VersionHelpAndAShowOfNoTime) {
  // The module's version is read from its file: it exports nothing that says it.
  EXPECT_EQ(Popctl("--version"), 0) << Err();
  // The whole output is compared, so the program and the module must both carry the version this
  // test was built with.
  EXPECT_EQ(Out(), "popctl " ZPC_VERSION "\nmodule: " + host_.Join(zpc_test::ModuleFile()) +
                       " (zpopctrl " ZPC_VERSION ")\n");
  EXPECT_EQ(Popctl("--help"), 0);
  EXPECT_NE(Out().find("Exit codes:"), std::string::npos);
  // Zero is the lowest duration accepted: the pop is shown and reported gone within the same run.
  EXPECT_EQ(Popctl("show 3 P --for 0"), 0) << Err();
  EXPECT_NE(Out().find("disappeared"), std::string::npos);
}

TEST_F(PopctlTest, MissingModuleSaysWhy) {
  fs::remove(host_.Join(zpc_test::ModuleFile()));
  // Even --version needs the module, since it prints the version found in the module's file.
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
  EXPECT_NE(Out().find("data root: " + host_.path() + " (popctl's folder)"), std::string::npos)
      << Out();
  EXPECT_NE(Out().find("record folder: " + host_.path() + "/data/popctrl/rec: writable"),
            std::string::npos)
      << Out();
  if (zpc_test::platform_facts::kEventsAreFiles) {
    EXPECT_NE(Out().find("session folder: " + session_.Join("s") + ": private"), std::string::npos)
        << Out();
  } else {  // kernel events, in the namespace the variable names
    // The expected text is computed in this process under the same variable value that popctl ran
    // with. The lambda keeps the variable set for just that one call.
    const popCtrl::platform::SessionFolderReport session = [&] {
      const zpc_test::ScopedEnvVar variable("ZPOPCTRL_SESSION_DIR", session_.Join("s").c_str());
      return popCtrl::platform::InspectSessionFolder();
    }();
    EXPECT_NE(Out().find("session folder: " + zpc_test::N(session.path) + ": " +
                         zpc_test::N(session.state)),
              std::string::npos)
        << Out();
  }
  // A data root below a file cannot be written: degraded, and said.
  zpc_test::WriteBytes(host_.Join("data"), "a file");
  // An unusable folder gives exit 1, not the 2 of usage errors: the report is still printed in
  // full on standard output, and the reason goes to standard error.
  ASSERT_EQ(Popctl("info"), 1) << Err();
  EXPECT_NE(Out().find("/data/popctrl/rec: NOT writable"), std::string::npos) << Out();
  EXPECT_NE(Err().find("popctl: degraded: record folder " + host_.path() +
                       "/data/popctrl/rec is not writable"),
            std::string::npos)
      << Err();
}

TEST_F(PopctlTest, ExplainAnswersAsCanShowAndWritesNothing) {
  // Category 5 is switched off and category 6 may be shown 0 times, while 7 has no section and so
  // is allowed. Each of the three cases below meets one of these.
  zpc_test::WriteBytes(host_.Join("data/popctrl/cfg/pcctrl.dat"), "[5]\ns=0\n[6]\nc=0\n");
  struct Case {
    const char* args;
    int exit_code;
    const char* line;  // a line explain prints
  };
  const Case cases[] = {
      {"7 P", 0, "answer: allowed (CanShow 1, CanShowEx 1"},
      {"5 P", 1, "switch         REFUSE     category s=0, pop s=1, all pops s=1"},
      {"6", 1, "show times     REFUSE     category 0/0, all pops 0/65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Taken anew for each case, because the can-show run of the case before may have changed the
    // folder.
    const auto before = HostFiles();
    EXPECT_EQ(Popctl(std::string("explain ") + c.args), c.exit_code) << Err();
    EXPECT_NE(Out().find(c.line), std::string::npos) << Out();
    // Compared before can-show runs, so that nothing can-show writes is blamed on explain.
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
    // Each case starts from nothing. The first one leaves a folder where pcctrl.dat belongs, and
    // the later ones could not write their file over it.
    fs::remove_all(host_.Join("data"), ec);
    c.make();
    // Taken after make, so the broken file itself is part of the snapshot.
    const auto before = HostFiles();
    const int explained = Popctl("explain 7 P");
    // Allowed (0) and refused (1) are both acceptable here; what matters is that a broken file is
    // no error (2) and that can-show below gives the same answer.
    EXPECT_LE(explained, 1) << Err();
    EXPECT_NE(Out().find(c.says), std::string::npos) << Out();
    EXPECT_EQ(HostFiles(), before) << "explain wrote something";
    EXPECT_EQ(Popctl("can-show 7 P"), explained);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Blank lines in the middle are kept, ListedCommands needs them, but a final line break adds no
  // empty line at the end.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character on, so overlapping matches count: "aa" is found twice in
  // "aaa". Parts that begin and end with a line break need this when two of them share one.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The commands the program's help lists (the rows of "Subcommands:").
std::vector<std::string> ListedCommands(const std::string& help) {
  std::vector<std::string> commands;
  bool in_list = false;
  for (const std::string& line : Lines(help)) {
    if (line == "Subcommands:") {
      in_list = true;
    } else if (line.empty()) {
      // A blank line closes the list, so indented rows of later tables are not taken for commands.
      in_list = false;
    } else if (in_list && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      // The name runs from column 2 to the next space: in "  show  text" that space is at 6,
      // giving 4 characters. With no space after the name, substr stops at the end of the line.
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return commands;
}

TEST_F(PopctlTest, HelpFitsEightyColumnsAndSaysEachThingOnce) {
  ASSERT_EQ(Popctl("--help"), 0);
  // Copied, because the runs below replace what Out returns.
  const std::string help = Out();
  const std::vector<std::string> commands = ListedCommands(help);
  // Guards the loops below, which would pass without checking a thing if the list were parsed as
  // empty.
  ASSERT_GE(commands.size(), 10u) << help;
  // The leading line breaks tie each part to the start of a line, so a mention inside a sentence
  // does not count.
  for (const char* once : {"\nEnvironment:\n", "\n  ZPOPCTRL_DATA_ROOT ", "\n  ZPOPCTRL_HKLM ",
                           "\n  ZPOPCTRL_SESSION_DIR ", "\nExit codes:\n", "\n  2   "})
    EXPECT_EQ(Count(help, once), 1u) << once << "\n" << help;
  std::vector<std::string> pages = {"--help"};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_NE(help.find("\n  popctl " + command), std::string::npos) << "no example";
    pages.push_back(command + " --help");
  }
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    ASSERT_EQ(Popctl(page), 0);
    // size counts bytes, which equals columns as long as the help is plain ASCII.
    for (const std::string& line : Lines(Out())) EXPECT_LE(line.size(), 80u) << line;
    if (page == "--help") continue;
    // A command's own page has its example and none of the program's tables.
    const std::string command = page.substr(0, page.find(' '));
    EXPECT_NE(Out().find("\n  popctl " + command), std::string::npos) << Out();
    EXPECT_EQ(Out().find("Exit codes"), std::string::npos) << Out();
    EXPECT_EQ(Out().find("ZPOPCTRL_HKLM"), std::string::npos) << Out();
    EXPECT_EQ(Out().find("(exit "), std::string::npos) << Out();
  }
}

// A name the module would refuse for every call is said as such, with why,
// before anything is asked or written.
TEST_F(PopctlTest, InvalidPopNamesAreSaidAndChangeNothing) {
  // The long name is one unit over the limit, as each x is a single UTF-16 unit.
  const struct {
    std::string name;
    const char* why;
  } names[] = {
      {"abc ", "would not give it back as itself"},
      {"", "it is empty"},
      {std::string(1025, 'x'), "longer than 1024 UTF-16 units"},
      {"a\nb", "it holds a line break"},
  };
  const auto before = HostFiles();
  for (const auto& n : names) {
    for (const char* command : {"can-show", "can-show-ex", "explain", "show"}) {
      SCOPED_TRACE(std::string(command) + " " + n.why);
      // Passed as a list, so that the empty name, the trailing blank and the line break each
      // arrive as part of one argument.
      std::vector<std::string> args = {command, "7", n.name};
      // Without --for, show would stop at its own usage error and the name would not be what is
      // tested.
      if (std::string(command) == "show") args.insert(args.end(), {"--for", "0"});
      EXPECT_EQ(Popctl(args), 2);
      const std::vector<std::string> lines = ErrLines();
      // This also holds for the name with a line break in it, so the message must not print that
      // break as it is.
      ASSERT_EQ(lines.size(), 1u) << Err();
      EXPECT_EQ(lines[0].rfind("popctl: invalid pop name \"", 0), 0u) << Err();
      EXPECT_NE(lines[0].find(n.why), std::string::npos) << Err();
      EXPECT_EQ(Out(), "");
    }
  }
  EXPECT_EQ(HostFiles(), before);
}

TEST_F(PopctlTest, ShowAsksFirstUnlessForced) {
  zpc_test::WriteBytes(host_.Join("data/popctrl/cfg/pcctrl.dat"), "[5]\ns=0\n");
  EXPECT_EQ(Popctl("show 5 P --for 0"), 1);
  EXPECT_EQ(ErrLines(), std::vector<std::string>{
                            "popctl: not shown: CanShow refused it (switch: category s=0, pop s=1, "
                            "all pops s=1); --force shows it anyway"});
  EXPECT_EQ(Out(), "");
  ASSERT_EQ(Popctl("records --raw"), 0) << Err();
  // The three lines must follow each other directly, so this also shows that no c line stands
  // between them.
  EXPECT_NE(Out().find("[5]\navt=1\ncns=1\n"), std::string::npos) << "the refusal is counted\n"
                                                                  << Out();
  EXPECT_EQ(Out().find("c=1"), std::string::npos) << "nothing shown\n" << Out();

  EXPECT_EQ(Popctl("show 5 P --for 0 --force"), 0) << Err();
  EXPECT_NE(Out().find("disappeared"), std::string::npos);
  ASSERT_EQ(Popctl("records --raw"), 0);
  // The forced run adds c=1 and leaves cns at 1: going past the gate is not counted as another
  // refusal.
  EXPECT_NE(Out().find("[5]\navt=1\nc=1\ncns=1\n"), std::string::npos) << Out();
}

// Writes a day file of the plain text, scrambled as the module keeps it.
void WriteDayFile(const std::string& path, const std::string& text) {
  popCtrl::ZIniEncrypt model;
  model.ParsePlainText(zpc_test::U(text));
  fs::create_directories(fs::path(path).parent_path());
  // A fatal failure here leaves only this helper, not the test that called it; the test goes on
  // and fails at its own checks.
  ASSERT_TRUE(model.Save(zpc_test::U(path)));
}

TEST_F(PopctlTest, TimesAreAlsoLocalTimeUnlessRaw) {
  const std::string rec = host_.Join("data/popctrl/rec");
  WriteDayFile(rec + "/pcrec/20261225", "[7]\nc=1\nlt=1798209467\n");
  zpc_test::WriteBytes(rec + "/pcevt.dat", "[evt]\r\n7=1798209467\r\n8=0\r\n");
  struct Case {
    const char* args;
    const char* tz;
    const char* line;  // a line of the output
  };
  // In a POSIX TZ string the sign is reversed, so XST-8 is eight hours east of UTC and 14:37:47
  // becomes 22:37:47. The event with value 0 gets no time beside it.
  const Case cases[] = {
      {"records --date 20261225", "UTC0", "lt=1798209467 (2026-12-25 14:37:47)"},
      {"records --date 2026-12-25", "XST-8", "lt=1798209467 (2026-12-25 22:37:47)"},
      {"records --date 2026-12-25 --raw", "UTC0", "lt=1798209467"},
      {"events", "UTC0", "7=1798209467 (2026-12-25 14:37:47)    ; absent"},
      {"events", "UTC0", "8=0    ; absent"},
      {"events --raw", "XST-8", "7=1798209467    ; absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " TZ=" + c.tz);
    ASSERT_EQ(Popctl(c.args, {{"TZ", c.tz}}), 0) << Err();
    const std::vector<std::string> lines = Lines(Out());
    // Whole lines are compared, so the raw cases also prove that no local time follows the number.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << Out();
  }
}

// The module sets aside a file it cannot read whole; records lists it and
// reads it when named, with what follows the line where reading stopped.
TEST_F(PopctlTest, RecordsReadsASetAsideFileWhenNamed) {
  const std::string rec = host_.Join("data/popctrl/rec");
  const std::string day = rec + "/pcrec/20261225.bad-20261225143747";
  const std::string events = rec + "/pcevt.dat.bad-20261225143747";
  WriteDayFile(day, "[7]\nc=2\n");
  {
    // A junk line, scrambled like the rest, as a damaged file has it.
    std::string bytes = zpc_test::ReadBytes(day);
    std::string junk;
    // The scrambled text is UTF-16 and the day file holds UTF-8, hence the conversion before the
    // bytes are appended.
    popCtrl::platform::AppendUtf16AsUtf8(popCtrl::ScrambleText(u"junk\r\n[8]\r\nc=3\r\n"), &junk);
    zpc_test::WriteBytes(day, bytes + junk);
  }
  zpc_test::WriteBytes(events, "[evt]\r\n7=1798209467\r\n;junk\r\n");
  // The day asked for has no record, which gives exit 1, yet the set-aside files of another day
  // are listed all the same.
  ASSERT_EQ(Popctl("records --date 20261224"), 1);
  EXPECT_NE(Out().find("set-aside files"), std::string::npos) << Out();
  for (const std::string& file : {day, events})
    EXPECT_NE(Out().find("  " + file + "\n"), std::string::npos) << Out();

  ASSERT_EQ(Popctl({"records", "--file", day, "--raw"}), 0) << Err();
  EXPECT_EQ(Out(),
            "[7]\nc=2\n"
            "; reading stopped at line 3: the rest of the file is not counted; it reads:\n"
            ";   junk\n;   [8]\n;   c=3\n");
  // The event record's copies are plain text.
  ASSERT_EQ(Popctl({"records", "--file", events, "--raw"}), 0) << Err();
  EXPECT_EQ(Out(),
            "[evt]\n7=1798209467\n"
            "; reading stopped at line 3: the rest of the file is not counted; it reads:\n"
            ";   ;junk\n");
  // A named file that does not exist is an error (2), unlike a date without records (1).
  EXPECT_EQ(Popctl({"records", "--file", rec + "/none"}), 2);
  EXPECT_NE(Err().find("popctl: " + rec + "/none: no such file"), std::string::npos) << Err();
}

// Starts popctl show in the background and waits until the pop is on
// screen; KillProcess withdraws it (the event dies with its holder).
popCtrl::platform::ChildProcess ShowInBackground(const std::string& popctl,
                                                 const std::vector<std::string>& args,
                                                 const std::string& hive,
                                                 const std::string& session,
                                                 const std::string& out) {
  std::vector<std::string> argv = {popctl, "show"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The hive and session must be those of the popctl run that is questioned later, or it would not
  // see this one's event.
  const popCtrl::platform::ChildProcess child = popCtrl::platform::StartProcess(
      argv, {{"ZPOPCTRL_HKLM", hive}, {"ZPOPCTRL_SESSION_DIR", session}}, {out, out + ".err"});
  // Polls every 20 ms for at most 20 seconds. When time runs out the child is returned all the
  // same, so the caller has to look for "shown:" itself.
  for (int waited = 0; waited < 20000; waited += 20) {
    if (zpc_test::ReadBytes(out).find("shown:") != std::string::npos) break;
    popCtrl::platform::SleepMilliseconds(20);
  }
  return child;
}

// With checkhq on and a Normal user the gate lets the pop through without
// asking its dependent categories: one on screen is "not asked", not a pass
// beside "Event Is Set". With checkhq=0 it is asked and refuses.
TEST_F(PopctlTest, ExplainShowsADependentTheGateDidNotAsk) {
  // Makes category 8 a dependent of category 7; the background run then puts a pop of category 8
  // on screen.
  zpc_test::WriteBytes(host_.Join("data/popctrl/cfg/pcctrl.dat"), "[7]\nd=8\n");
  const popCtrl::platform::ChildProcess holder =
      ShowInBackground(host_.Join(PopctlFile()), {"8", "Holder", "--for", "60"}, HivePath(),
                       SessionPath(), out_.Join("holder"));
  ASSERT_NE(zpc_test::ReadBytes(out_.Join("holder")).find("shown:"), std::string::npos);
  EXPECT_EQ(Popctl("explain 7 P"), 0) << Out();
  const std::string asked_not = "dependent 8    not asked  if asked: Event Is Set; event set";
  EXPECT_NE(Out().find("\n" + asked_not), std::string::npos) << Out();

  zpc_test::WriteBytes(host_.Join("data/popctrl/cfg/spctrl.dat"), "[com]\ncheckhq=0\n");
  // The same pop is still on screen, so the change from exit 0 to 1 comes from checkhq alone.
  EXPECT_EQ(Popctl("explain 7 P"), 1) << Out();
  EXPECT_NE(Out().find("\ndependent 8    REFUSE     Event Is Set; event set"), std::string::npos)
      << Out();
  // Killed before it is waited for; the other way round the test would sit out the rest of the 60
  // seconds.
  popCtrl::platform::KillProcess(holder);
  popCtrl::platform::WaitProcess(holder);
}

}  // namespace
