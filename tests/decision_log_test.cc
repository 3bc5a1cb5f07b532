#include "diag/decision_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decision_log_fixture.h"
#include "diag/decision_log_testing.h"
#include "diag/log_format.h"
#include "frame/module.h"
#include "host/host_product_testing.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "test_hive.h"
#include "test_support.h"

namespace {

using popCtrl::LogLine;
using zpc_test::HiveKey;
using zpc_test::HiveString;
using zpc_test::ReadBytes;
using zpc_test::WriteBytes;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kSeparator = std::string(69, '=') + "\r\n\r\n";

// ---------------------------------------------------------------------------
// Line pieces, apart from any file.

popCtrl::platform::CalendarTime Calendar(int y, int mo, int d, int h, int mi, int s) {
  popCtrl::platform::CalendarTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

TEST(LogFormatTest, LinePrefixPadsDateTimeAndThreadId) {
  struct Case {
    popCtrl::platform::CalendarTime time;
    uint32_t thread_id;
    const char* expected;
  };
  const Case cases[] = {
      {Calendar(2021, 3, 3, 9, 5, 7), 412, "2021-03-03 09:05:07|~0412| "},
      {Calendar(2021, 3, 3, 9, 5, 7), 7, "2021-03-03 09:05:07|~0007| "},
      {Calendar(1999, 12, 31, 23, 59, 59), 123456, "1999-12-31 23:59:59|~123456| "},
      {Calendar(2024, 1, 1, 0, 0, 0), 0, "2024-01-01 00:00:00|~0000| "},
      // Thread ids are unsigned: the top of the range is not a negative number.
      {Calendar(2024, 1, 1, 0, 0, 0), 4294967295u, "2024-01-01 00:00:00|~4294967295| "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popCtrl::FormatLinePrefix(c.time, c.thread_id), c.expected) << c.thread_id;
  }
}

TEST(LogFormatTest, TextEscapesControlCharactersAndBackslash) {
  struct Case {
    std::u16string text;
    std::string expected;
  };
  const Case cases[] = {
      {u"Pop Can Show! [category]:", "Pop Can Show! [category]:"},
      {u"Dependent Category Can`t Show!", "Dependent Category Can`t Show!"},
      {u"", ""},
      {u"a\nb", "a\\nb"},
      {u"a\rb", "a\\rb"},
      {u"a\tb", "a\\tb"},
      {u"\x1b[31m", "\\x1b[31m"},
      {std::u16string(1, u'\0') + u"z", "\\x00z"},
      {u"\x7f", "\\x7f"},
      {u"\x85|\x9f", "\\x85|\\x9f"},  // C1 controls, NEL among them
      {u"c:\\x\\n", "c:\\\\x\\\\n"},  // the literal text \n stays apart from a newline
      {u"\u00e9\u6f22", "\xC3\xA9\xE6\xBC\xA2"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out = "<";
    popCtrl::AppendLogText(c.text, &out);
    EXPECT_EQ(out, "<" + c.expected) << zpc_test::N(c.text);
  }
}

TEST(LogFormatTest, NumbersPrintAsDecimal) {
  std::string out;
  popCtrl::AppendLogInt(-1, &out);
  out += ' ';
  popCtrl::AppendLogInt(INT32_MIN, &out);
  out += ' ';
  popCtrl::AppendLogUInt(static_cast<uint32_t>(-1), &out);
  out += ' ';
  popCtrl::AppendLogUInt(0, &out);
  EXPECT_EQ(out, "-1 -2147483648 4294967295 0");
}

// ---------------------------------------------------------------------------
// The log file in a temporary host folder.

using zpc_test::DecisionLogTest;

TEST_F(DecisionLogTest, FirstLineCreatesFileWithBomSeparatorAndLine) {
  LogLine()
      .WriteText(u"[Filter Reason]:Switch Off! [category]:")
      .WriteInt(7)
      .WriteText(u" [popname]:")
      .WriteText(u"weekly");
  EXPECT_EQ(ReadBytes(LogPath()),
            kBom + kSeparator + Prefix() +
                "[Filter Reason]:Switch Off! [category]:7 [popname]:weekly\r\n");
}

TEST_F(DecisionLogTest, LaterLinesGetNoSeparatorAndEachIsFlushedAtItsEnd) {
  LogLine().WriteText(u"one");
  const std::string after_first = ReadBytes(LogPath());
  EXPECT_EQ(after_first, kBom + kSeparator + Prefix() + "one\r\n");
  host_.env().Advance(61);
  LogLine().WriteText(u"two");
  EXPECT_EQ(ReadBytes(LogPath()), after_first + Prefix() + "two\r\n");
}

TEST_F(DecisionLogTest, UnsignedMinusOneNullTextAndNegativeInt) {
  LogLine()
      .WriteText(u"[limit_times]:")
      .WriteUInt(static_cast<uint32_t>(-1))
      .WriteText(u" [category]:")
      .WriteInt(-7)
      .WriteText(u" [popname]:")
      .WriteText(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(ReadBytes(LogPath()),
            kBom + kSeparator + Prefix() + "[limit_times]:4294967295 [category]:-7 [popname]:\r\n");
}

TEST_F(DecisionLogTest, LineWithoutPiecesIsAnEmptyLine) {
  { LogLine line; }
  LogLine().WriteText(u"x");
  EXPECT_EQ(ReadBytes(LogPath()), kBom + kSeparator + "\r\n" + Prefix() + "x\r\n");
}

TEST_F(DecisionLogTest, PopNameCannotSplitOrForgeALine) {
  const std::u16string forged = u"a\r\n2020-01-01 00:00:00|~0001| Pop Can Show! [category]:1";
  LogLine().WriteText(u" [popname]:").WriteText(forged);
  const std::string bytes = ReadBytes(LogPath());
  EXPECT_EQ(bytes,
            kBom + kSeparator + Prefix() +
                " [popname]:a\\r\\n2020-01-01 00:00:00|~0001| Pop Can Show! [category]:1\r\n");
}

TEST_F(DecisionLogTest, SwitchOffWritesNothingAndOpensNoFile) {
  popCtrl::SetLogEnabledForTesting(false);
  EXPECT_FALSE(popCtrl::IsLogEnabled());
  LogLine().WriteText(u"never").WriteInt(1);
  EXPECT_FALSE(zpc_test::Exists(LogPath()));
}

// Each opening of the file by a process appends to what is there, the
// separator first, and never a second byte-order mark.
TEST_F(DecisionLogTest, NextProcessAppendsAfterSeparator) {
  LogLine().WriteText(u"first process");
  const std::string first = ReadBytes(LogPath());
  popCtrl::ResetDecisionLogForTesting();  // as a new process
  popCtrl::SetLogEnabledForTesting(true);
  LogLine().WriteText(u"second process");
  EXPECT_EQ(ReadBytes(LogPath()), first + kSeparator + Prefix() + "second process\r\n");
}

TEST_F(DecisionLogTest, SizeRuleAtOpen) {
  const uint64_t kLimit = 10485760;
  struct Case {
    const char* what;
    bool exists;
    uint64_t size;
    bool kept;  // the old bytes stay in front
  };
  const Case cases[] = {
      {"no file", false, 0, false},
      {"empty file", true, 0, false},  // gets the byte-order mark like a new one
      {"exactly the limit", true, kLimit, true},
      {"one byte more", true, kLimit + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    popCtrl::ResetDecisionLogForTesting();
    popCtrl::SetLogEnabledForTesting(true);
    std::filesystem::remove(LogPath());
    std::string old;
    if (c.exists) {
      old.assign(c.size, 'o');
      WriteBytes(LogPath(), old);
    }
    LogLine().WriteText(u"line");
    const std::string bytes = ReadBytes(LogPath());
    const std::string fresh = kSeparator + Prefix() + "line\r\n";
    if (c.kept) {
      EXPECT_EQ(bytes.size(), old.size() + fresh.size());
      EXPECT_TRUE(bytes.compare(0, old.size(), old) == 0);
      EXPECT_EQ(bytes.substr(old.size()), fresh);
    } else {
      EXPECT_EQ(bytes, kBom + fresh);
    }
  }
}

// Without a file every piece and line end is skipped, yet the lock is still
// taken and left: another thread can write a line afterwards.
TEST_F(DecisionLogTest, UnopenableLogFileMakesLinesNoOpsOnEveryThread) {
  std::filesystem::create_directory(LogPath());
  LogLine().WriteText(u"lost");
  std::thread other([] { LogLine().WriteText(u"also lost"); });
  other.join();
  EXPECT_TRUE(std::filesystem::is_directory(LogPath()));
  EXPECT_TRUE(std::filesystem::is_empty(LogPath()));
}

TEST_F(DecisionLogTest, NoHostPathNoFile) {
  host_.env().SetExecutablePath(u"");
  LogLine().WriteText(u"nowhere");
  EXPECT_FALSE(zpc_test::Exists(LogPath()));
}

TEST_F(DecisionLogTest, CloseFlushesAndLaterLinesAreDropped) {
  LogLine().WriteText(u"before close");
  popCtrl::CloseDecisionLog();
  const std::string closed = ReadBytes(LogPath());
  EXPECT_EQ(closed, kBom + kSeparator + Prefix() + "before close\r\n");
  LogLine().WriteText(u"after close");
  EXPECT_EQ(ReadBytes(LogPath()), closed);
}

// Splits a written line into the thread id of its prefix and the pieces
// after it; false when the prefix is not "dddd-dd-dd dd:dd:dd|~dddd| ".
bool SplitLine(const std::string& line, std::string* thread_id, std::string* pieces) {
  const std::string shape = "dddd-dd-dd dd:dd:dd|~";
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
  }
  size_t end = shape.size();
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end - shape.size() < 4 || line.compare(end, 2, "| ") != 0) return false;
  *thread_id = line.substr(shape.size(), end - shape.size());
  *pieces = line.substr(end + 2);
  return true;
}

// Reads "<a><int><b><int><tail>" exactly.
bool ParsePieces(const std::string& pieces, const std::string& a, const std::string& b,
                 const std::string& tail, int* first, int* second) {
  const std::string format = a + "%d" + b + "%d%n";
  int used = -1;
  if (std::sscanf(pieces.c_str(), format.c_str(), first, second, &used) != 2 || used < 0)
    return false;
  return pieces.substr(static_cast<size_t>(used)) == tail;
}

// A line is built from pieces written in separate statements; while one
// thread is between pieces no other thread's line may come in.
TEST_F(DecisionLogTest, ThreadsWritingAtOnceNeverMixWithinALine) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LogLine line;
        line.WriteText(u"[t]:").WriteInt(t);
        std::this_thread::yield();
        line.WriteText(u" [i]:");
        std::this_thread::yield();
        line.WriteUInt(static_cast<uint32_t>(i)).WriteText(u" end");
      }
    });
  }
  for (std::thread& th : threads) th.join();

  std::string bytes = ReadBytes(LogPath());
  ASSERT_EQ(bytes.compare(0, kBom.size() + kSeparator.size(), kBom + kSeparator), 0);
  bytes.erase(0, kBom.size() + kSeparator.size());
  std::map<int, int> next_index;      // per writer, the index its next line must carry
  std::map<int, std::string> tid_of;  // per writer, the thread id of its lines
  int lines = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "unterminated tail";
    const std::string line = bytes.substr(pos, end - pos);
    pos = end + 2;
    std::string tid, pieces;
    int t = -1, i = -1;
    ASSERT_TRUE(SplitLine(line, &tid, &pieces)) << line;
    ASSERT_TRUE(ParsePieces(pieces, "[t]:", " [i]:", " end", &t, &i)) << line;
    EXPECT_EQ(i, next_index[t]++) << line;
    if (tid_of.count(t) == 0) tid_of[t] = tid;
    EXPECT_EQ(tid_of[t], tid) << line;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLines);
  EXPECT_EQ(next_index.size(), static_cast<size_t>(kThreads));
}

// Several processes append to one file: each with its own separator, one
// byte-order mark at the start, and every line whole.
ZPC_CHILD(decision_log_writer) {
  popCtrl::platform::ControlledEnv env;
  env.SetExecutablePath(zpc_test::U(args.at(0)));
  const popCtrl::platform::ScopedEnv installed(&env);
  popCtrl::SetLogEnabledForTesting(true);
  const int writer = std::stoi(args.at(1));
  for (int i = 0; i < 1000; ++i) {
    LogLine().WriteText(u"[w]:").WriteInt(writer).WriteText(u" [i]:").WriteInt(i).WriteText(
        u" ....................................................................");
  }
  popCtrl::CloseDecisionLog();
  return 0;
}

TEST_F(DecisionLogTest, ProcessesAppendingAtOnceKeepLinesWhole) {
  constexpr int kWriters = 3;
  std::vector<popCtrl::platform::ChildProcess> children;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(
        zpc_test::StartChild("decision_log_writer", {host_.exe(), std::to_string(w)}));
  }
  for (auto& child : children) ASSERT_EQ(popCtrl::platform::WaitProcess(child), 0);

  std::string bytes = ReadBytes(LogPath());
  ASSERT_EQ(bytes.compare(0, kBom.size(), kBom), 0);
  bytes.erase(0, kBom.size());
  std::map<int, int> next_index;
  int separators = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = bytes.substr(pos, end - pos);
    pos = end + 2;
    if (line == std::string(69, '=')) {
      ++separators;
      ASSERT_EQ(bytes.compare(pos, 2, "\r\n"), 0) << "no empty line after the separator";
      pos += 2;
      continue;
    }
    std::string tid, pieces;
    int w = -1, i = -1;
    ASSERT_TRUE(SplitLine(line, &tid, &pieces)) << line;
    ASSERT_TRUE(ParsePieces(pieces, "[w]:", " [i]:", " " + std::string(68, '.'), &w, &i)) << line;
    EXPECT_EQ(i, next_index[w]++) << line;
  }
  EXPECT_EQ(separators, kWriters);
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next_index[w], 1000) << w;
}

// ---------------------------------------------------------------------------
// The start-up pieces: the "log" folder and the switch.

class LogSwitchTest : public ::testing::Test {
 protected:
  LogSwitchTest() : hive_(host_.dir()) {}
  void SetUp() override {
    popCtrl::ResetDecisionLogForTesting();
    popCtrl::ResetHostProductCodeForTesting();
  }
  void TearDown() override {
    popCtrl::ResetDecisionLogForTesting();
    popCtrl::ResetHostProductCodeForTesting();
  }

  // Runs the start-up piece as a fresh process would.
  bool SwitchAfterStartup() {
    popCtrl::ResetDecisionLogForTesting();
    popCtrl::ResetHostProductCodeForTesting();
    popCtrl::PrepareLogFolderAndSwitch(/*make_folder=*/true);
    return popCtrl::IsLogEnabled();
  }

  std::string HostFolder() const { return host_.dir().path(); }
  std::string LogPath() const { return host_.dir().Join("popcontrol.log"); }

  zpc_test::HostFixture host_;
  zpc_test::TempHive hive_;
};

TEST_F(LogSwitchTest, OnOnlyForNonZeroDword) {
  const std::string kKey = "Software\\Tarvel\\antivirus\\sysopt";
  struct Case {
    const char* what;
    std::string hive;
    bool on;
  };
  const Case cases[] = {
      {"no hive key", "", false},
      {"no value", HiveKey(kKey), false},
      {"zero", HiveKey(kKey, "\"needWriteLog\"=dword:00000000\n"), false},
      {"string", HiveKey(kKey, HiveString("needWriteLog", "1")), false},
      {"binary", HiveKey(kKey, "\"needWriteLog\"=hex:01,00,00,00\n"), false},
      {"qword", HiveKey(kKey, "\"needWriteLog\"=hex(b):01,00,00,00,00,00,00,00\n"), false},
      {"dword of five bytes", HiveKey(kKey, "\"needWriteLog\"=hex(4):01,00,00,00,00\n"), false},
      {"other name", HiveKey(kKey, "\"needWriteLogs\"=dword:00000001\n"), false},
      {"one", HiveKey(kKey, "\"needWriteLog\"=dword:00000001\n"), true},
      {"high bit only", HiveKey(kKey, "\"needWriteLog\"=dword:80000000\n"), true},
      {"name in other case", HiveKey(kKey, "\"NEEDWRITELOG\"=dword:00000002\n"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hive_.Write(c.hive);
    EXPECT_EQ(SwitchAfterStartup(), c.on);
    // The folder comes whatever the switch; the file only with a line.
    EXPECT_TRUE(std::filesystem::is_directory(host_.dir().Join("log")));
    if (popCtrl::IsLogEnabled()) LogLine().WriteText(u"x");
    EXPECT_EQ(zpc_test::Exists(LogPath()), c.on);
    std::filesystem::remove(LogPath());
    std::filesystem::remove(host_.dir().Join("log"));
  }
}

// The switch is read from the key of the product that the host belongs to.
TEST_F(LogSwitchTest, ReadFromTheProductsKey) {
  struct Case {
    const char* product_key;  // null: no product installed
    const char* product_value;
    const char* switch_key;
    bool on;
  };
  const char* kSuiteSwitch = "Software\\Tarvel\\antivirus\\sysopt";
  const char* kPelmark = "SOFTWARE\\Ondaro\\Pelmark";
  const char* kVostrel = "SOFTWARE\\vostrel";
  const char* kBrellis = "SOFTWARE\\Brellis";
  const char* kTessamo = "SOFTWARE\\Mirtan\\tessamo";
  const char* kSuite = "SOFTWARE\\Tarvel\\Antivirus";
  const Case cases[] = {
      {nullptr, nullptr, kSuiteSwitch, true},
      {nullptr, nullptr, kPelmark, false},
      {kSuite, "ProgramPath", kSuiteSwitch, true},
      {kSuite, "ProgramPath", kSuite, false},
      {kPelmark, "AppPath", kPelmark, true},
      {kPelmark, "AppPath", kSuiteSwitch, false},
      {kVostrel, "ProgramPath", kVostrel, true},
      {kVostrel, "ProgramPath", kSuiteSwitch, false},
      {kBrellis, "Install Path", kSuiteSwitch, true},
      {kBrellis, "Install Path", kBrellis, false},
      {kTessamo, "ProgramPath", kSuiteSwitch, true},
      {kTessamo, "ProgramPath", kTessamo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.product_key ? c.product_key : "none") + " / " + c.switch_key);
    std::string hive;
    if (c.product_key) hive += HiveKey(c.product_key, HiveString(c.product_value, HostFolder()));
    hive += HiveKey(c.switch_key, "\"needWriteLog\"=dword:00000001\n");
    hive_.Write(hive);
    EXPECT_EQ(SwitchAfterStartup(), c.on);
  }
}

TEST_F(LogSwitchTest, PlainFileNamedLogIsLeftAlone) {
  WriteBytes(host_.dir().Join("log"), "not a folder");
  hive_.Write(HiveKey("Software\\Tarvel\\antivirus\\sysopt", "\"needWriteLog\"=dword:00000001\n"));
  EXPECT_TRUE(SwitchAfterStartup());
  EXPECT_EQ(ReadBytes(host_.dir().Join("log")), "not a folder");
  LogLine().WriteText(u"beside it");
  EXPECT_TRUE(zpc_test::Exists(LogPath()));
}

// The whole start-up of a host process, in a process of its own: the TZ of
// the child fixes the local time of the prefix, and its main thread's id is
// its process id.
ZPC_CHILD(decision_log_host) {
  popCtrl::platform::ControlledEnv env;
  env.SetExecutablePath(zpc_test::U(args.at(0)));
  env.SetNow(1700000000);  // 2023-11-14 22:13:20 UTC
  // The variables the start-up reads, as the parent gave them.
  for (const char* name : {popCtrl::platform::kDataRootVariable, popCtrl::kReadOnlyLoadVariable})
    env.SetVariable(name, popCtrl::platform::DefaultEnv()->EnvironmentVariable(name));
  const popCtrl::platform::ScopedEnv installed(&env);
  popCtrl::RunModuleStartup();
  // The line names the writing thread, which the parent cannot know.
  zpc_test::WriteBytes(args.at(0) + ".tid", std::to_string(popCtrl::platform::CurrentThreadId()));
  if (popCtrl::IsLogEnabled()) {
    LogLine()
        .WriteText(u"Pop Can Show! [category]:")
        .WriteInt(7)
        .WriteText(u" [popname]:")
        .WriteText(u"weekly\tnews");
  }
  // The log is closed by the exit handlers, after the Env is gone again
  // (at the return).
  return popCtrl::IsLogEnabled() ? 1 : 0;
}

std::string PaddedId(int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(id));
  return text;
}

TEST_F(LogSwitchTest, StartupThenFirstLineExactBytes) {
  hive_.Write(HiveKey("SOFTWARE\\Ondaro\\Pelmark",
                      HiveString("AppPath", HostFolder()) + "\"needWriteLog\"=dword:00000001\n"));
  const auto child = zpc_test::StartChild("decision_log_host", {host_.exe()}, {{"TZ", "UTC0"}});
  ASSERT_EQ(popCtrl::platform::WaitProcess(child), 1);
  EXPECT_TRUE(std::filesystem::is_directory(host_.dir().Join("log")));
  const int32_t tid = std::stoi(ReadBytes(host_.exe() + ".tid"));
  EXPECT_EQ(ReadBytes(LogPath()), kBom + kSeparator + "2023-11-14 22:13:20|~" + PaddedId(tid) +
                                      "| Pop Can Show! [category]:7 [popname]:weekly\\tnews\r\n");
}

TEST_F(LogSwitchTest, StartupCreatesSwitchKeyAndStaysOffWithoutValue) {
  hive_.Write(HiveKey("SOFTWARE\\Keep"));
  ASSERT_EQ(zpc_test::RunChild("decision_log_host", {host_.exe()}), 0);
  std::unique_ptr<popCtrl::platform::RegistryKey> key;
  EXPECT_EQ(popCtrl::platform::OpenRegistryKey(u"Software\\Tarvel\\antivirus\\sysopt",
                                               popCtrl::platform::kKeyRead, &key),
            popCtrl::platform::kErrorSuccess);
  EXPECT_TRUE(std::filesystem::is_directory(host_.dir().Join("log")));
  EXPECT_FALSE(zpc_test::Exists(LogPath()));
}

// The log file and the folder "log" go to the data root that
// ZPOPCTRL_DATA_ROOT names, so that a host in a folder it must leave alone
// (a program in /usr/bin) writes nothing there. A relative value is ignored.
TEST_F(LogSwitchTest, LogAndItsFolderFollowTheDataRoot) {
  namespace fs = std::filesystem;
  hive_.Write(HiveKey("Software\\Tarvel\\antivirus\\sysopt", "\"needWriteLog\"=dword:00000001\n"));
  zpc_test::TempDir root;
  struct Case {
    const char* what;
    std::string variable;  // ZPOPCTRL_DATA_ROOT
    std::string folder;    // where the log goes
    std::string other;     // where nothing may appear
  };
  const Case cases[] = {
      {"unset", "", HostFolder(), root.path()},
      {"absolute, with a trailing separator", root.path() + "/", root.path(), HostFolder()},
      {"relative", "relative-root", HostFolder(), root.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& folder : {HostFolder(), root.path()}) {
      fs::remove_all(folder + "/log");
      fs::remove(folder + "/popcontrol.log");
    }
    ASSERT_EQ(zpc_test::RunChild("decision_log_host", {host_.exe()},
                                 {{popCtrl::platform::kDataRootVariable, c.variable}}),
              1);
    EXPECT_TRUE(fs::is_directory(c.folder + "/log"));
    EXPECT_NE(ReadBytes(c.folder + "/popcontrol.log").find("Pop Can Show!"), std::string::npos);
    EXPECT_FALSE(zpc_test::Exists(c.other + "/log"));
    EXPECT_FALSE(zpc_test::Exists(c.other + "/popcontrol.log"));
  }
  EXPECT_FALSE(zpc_test::Exists("relative-root")) << "made in the current folder";
}

// A process that loads the module only to look at it (popctl info) asks for
// a start-up that creates nothing: neither the switch's key nor the folder
// "log". The switch is read all the same.
TEST_F(LogSwitchTest, ReadOnlyLoadCreatesNeitherKeyNorFolder) {
  const std::vector<std::pair<std::string, std::string>> read_only = {
      {popCtrl::kReadOnlyLoadVariable, "1"}};
  hive_.Write(HiveKey("SOFTWARE\\Keep"));
  const std::string hive = ReadBytes(hive_.path());
  EXPECT_EQ(zpc_test::RunChild("decision_log_host", {host_.exe()}, read_only), 0);
  EXPECT_EQ(ReadBytes(hive_.path()), hive);
  EXPECT_FALSE(zpc_test::Exists(host_.dir().Join("log")));

  hive_.Write(HiveKey("Software\\Tarvel\\antivirus\\sysopt", "\"needWriteLog\"=dword:00000001\n"));
  EXPECT_EQ(zpc_test::RunChild("decision_log_host", {host_.exe()}, read_only), 1) << "switched on";
  EXPECT_FALSE(zpc_test::Exists(host_.dir().Join("log")));
}

}  // namespace
