/*
 * Checks how the VIP library is found, loaded, asked and let go, and where the TryNo passed to it
 * comes from. The tests set up real inputs (a library in the host folder, uplive.svr, a registry
 * hive) and judge a query by the document it fills and by viplib.log, the order of calls the
 * library saw. VipCallerId and VipTryNo are shared state that must be set before QueryVipUserInfo,
 * which passes them on; the fixture sets them and puts them back to 0. The result of ReadTryNo
 * reaches the library only when the caller stores it in VipTryNo.
 */
#include "quality/vip_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "test_hive.h"
#include "test_support.h"
#include "vip_library_log.h"

namespace {

namespace fs = std::filesystem;
using popCtrl::QueryVipUserInfo;
using popCtrl::ReadProgramPath;
using popCtrl::ReadTryNo;
using popCtrl::VipCallerId;
using popCtrl::VipTryNo;
using zpc_test::HiveKey;
using zpc_test::HiveString;
using zpc_test::WriteBytes;

using Lines = zpc_test::VipLines;

constexpr char kProgramKey[] = "SOFTWARE\\Tarvel\\HalvorCommon";
constexpr char kUpdateKey[] = "SOFTWARE\\Tarvel\\HalvorCommon\\Update";

std::string TestLibrary(const std::string& variant) {
  return std::string(ZPC_VIPLIB_DIR) + "/" + variant + "/" + zpc_test::VipLibraryFile();
}

using zpc_test::Cycle;
using zpc_test::LibraryLog;
using zpc_test::Member;
using zpc_test::VipLines;

// A host folder that is also the module's folder, a hive of our own, and the
// current directory given back at the end.
class VipSourceTest : public ::testing::Test {
 protected:
  VipSourceTest() : hive_(host_.dir()), old_cwd_(fs::current_path()) {
    host_.env().SetModulePath(host_.dir().UJoin(zpc_test::ModuleFile()));
    VipCallerId = popCtrl::kVipCallerPopControl;
    VipTryNo = 0;
    hive_.Write("");
  }
  ~VipSourceTest() override {
    // This body runs before the members are destroyed, so the process has left the host folder by
    // the time host_ goes.
    fs::current_path(old_cwd_);
    VipCallerId = 0;
    VipTryNo = 0;
  }

  const std::string& folder() const { return host_.dir().path(); }
  void InstallLibrary(const std::string& variant) {
    zpc_test::CopyFileOver(TestLibrary(variant), folder() + "/" + zpc_test::VipLibraryFile());
  }
  // A program folder below the host folder, named in the hive with `path`
  // (relative to the host folder) and holding uplive.svr when given.
  std::string ProgramPathLine(const std::string& path) {
    return HiveString("ProgramPath", folder() + "/" + path);
  }
  void WriteUplive(const std::string& program, const std::string& text) {
    WriteBytes(folder() + "/" + program + "/ressrc/chs/uplive.svr", text);
  }

  zpc_test::HostFixture host_;
  zpc_test::TempHive hive_;
  fs::path old_cwd_;
};

TEST_F(VipSourceTest, AnsweringLibraryDeliversItsTextAndIsUnloaded) {
  InstallLibrary("answer");
  VipTryNo = 7;
  DvJson::Document doc;
  EXPECT_TRUE(QueryVipUserInfo(&doc));
  EXPECT_EQ(Member(doc, u"viplevel"), 2);
  EXPECT_EQ(Member(doc, u"caller"), 10001);
  EXPECT_EQ(Member(doc, u"tryno"), 7);
  EXPECT_EQ(LibraryLog(folder()), Cycle("init 10001 7"));
  // The module's folder stays the current directory.
  EXPECT_EQ(fs::current_path(), fs::path(folder()));
}

TEST_F(VipSourceTest, FailingLibrariesGiveFalseAnEmptyDocumentAndAreFreed) {
  struct Case {
    const char* variant;  // null: no library at all
    Lines log;
  };
  // The log shows how far each library got. Without a usable export or object it is only loaded
  // and freed; after a failed init the object still gets uninit and release; null_string runs a
  // full cycle and fails only for want of a text.
  const Case cases[] = {
      {nullptr, {}},
      {"no_export", {"load", "unload"}},
      {"factory_fails", {"load", "unload"}},
      {"init_fails", {"load", "init 10001 0", "uninit", "release", "unload"}},
      {"null_string", Cycle("init 10001 0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant != nullptr ? c.variant : "missing");
    // The log gathers events over several loads, so the lines of the previous case must go. A
    // missing file reads as no lines, which the case without a library expects.
    fs::remove(folder() + "/viplib.log");
    fs::remove(folder() + "/" + zpc_test::VipLibraryFile());
    if (c.variant != nullptr) InstallLibrary(c.variant);
    DvJson::Document doc;
    EXPECT_FALSE(QueryVipUserInfo(&doc));
    EXPECT_EQ(doc.root(), nullptr);
    EXPECT_EQ(LibraryLog(folder()), c.log);
  }
}

TEST_F(VipSourceTest, SampleLibraryAnswersFromTheFileBesideIt) {
  fs::copy_file(ZPC_ZVIPCORE_PATH, folder() + "/" + zpc_test::VipLibraryFile());
  DvJson::Document none;
  EXPECT_FALSE(QueryVipUserInfo(&none));  // no zvipcore.json: no text

  WriteBytes(folder() + "/zvipcore.json", "{\"viplevel\": 3, \"user\": \"\xE5\xBC\xA0\"}");
  DvJson::Document doc;
  ASSERT_TRUE(QueryVipUserInfo(&doc));
  EXPECT_EQ(Member(doc, u"viplevel"), 3);
  EXPECT_EQ(doc[u"user"].As<DvJson::ValueString>()->value(), u"\u5F20");

  // A text that does not parse still counts as delivered.
  WriteBytes(folder() + "/zvipcore.json", "viplevel=3");
  DvJson::Document garbage;
  EXPECT_TRUE(QueryVipUserInfo(&garbage));
  EXPECT_EQ(garbage.root(), nullptr);
}

TEST_F(VipSourceTest, TryNoReachesTheLibraryFromUpliveOrTheRegistry) {
  struct Case {
    const char* what;
    std::string hive;
    std::string uplive;  // uplive.svr in prog/, "" for none
    int32_t try_no;
  };
  const std::string program = ProgramPathLine("prog");
  // uplive.svr wins unless it gives 0 or nothing; then the registry decides, and the result is 0
  // when that has no TryNo either. dword:ffffffff is read as a signed 32-bit number, hence -1.
  const Case cases[] = {
      {"uplive first", HiveKey(kProgramKey, program) + HiveKey(kUpdateKey, "\"TryNo\"=dword:3\n"),
       "[common]\nTryNo=7\n", 7},
      {"registry when uplive is missing",
       HiveKey(kProgramKey, program) + HiveKey(kUpdateKey, "\"TryNo\"=dword:3\n"), "", 3},
      {"registry when uplive says 0",
       HiveKey(kProgramKey, program) + HiveKey(kUpdateKey, "\"TryNo\"=dword:5\n"),
       "[common]\nTryNo=0\n", 5},
      {"registry without a program path", HiveKey(kUpdateKey, "\"TryNo\"=dword:ffffffff\n"), "",
       -1},
      {"neither", HiveKey(kProgramKey, program), "[other]\nTryNo=7\n", 0},
      {"no path separator added twice", HiveKey(kProgramKey, ProgramPathLine("prog/")),
       "[common]\nTryNo=12\n", 12},
  };
  InstallLibrary("answer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the uplive.svr of the case before, which would otherwise answer where this one
    // expects the registry.
    fs::remove_all(folder() + "/prog");
    hive_.Write(c.hive);
    if (!c.uplive.empty()) WriteUplive("prog", c.uplive);
    // As the user-quality detector does before each query.
    VipCallerId = popCtrl::kVipCallerPopControl;
    VipTryNo = ReadTryNo();
    EXPECT_EQ(VipTryNo.load(), c.try_no);
    DvJson::Document doc;
    ASSERT_TRUE(QueryVipUserInfo(&doc));
    EXPECT_EQ(Member(doc, u"caller"), 10001);
    EXPECT_EQ(Member(doc, u"tryno"), c.try_no);
  }
}

TEST_F(VipSourceTest, UpliveIsReadAsTheProfileCallsReadIt) {
  // The registry says 3, so a file that gives no TryNo shows as 3.
  hive_.Write(HiveKey(kProgramKey, ProgramPathLine("prog")) +
              HiveKey(kUpdateKey, "\"TryNo\"=dword:3\n"));
  // Utf16BeBytes adds no byte-order mark, so FE FF is put in front to mark the file as high byte
  // first.
  auto utf16be = [](const std::u16string& text) {
    return "\xFE\xFF" + zpc_test::Utf16BeBytes(text);
  };
  // The length 36 is given because the literal holds a zero that would otherwise end it: 10 + 7 +
  // 10 + 9 bytes. In the 29-unit case 28 zeros and the 1 fit and the 2 is cut off, so the number
  // is 1, not 12. The first TryNo line in [common] decides even without a value, which leaves the
  // registry's 3.
  const struct {
    const char* what;
    std::string uplive;
    int32_t try_no;
  } cases[] = {
      {"hexadecimal", "[common]\r\nTryNo=0x10\r\n", 16},
      {"upper-case prefix", "[common]\r\nTryNo=0X10\r\n", 3},  // reads 0
      {"blanks inside quotes", "[common]\r\nTryNo=\" 12\"\r\n", 12},
      {"a zero unit earlier in the file",
       std::string("[update]\r\nurl=\0\r\n[common]\r\nTryNo=7\r\n", 36), 7},
      {"only the first 29 units", "[common]\r\nTryNo=" + std::string(28, '0') + "12\r\n", 1},
      {"UTF-16BE", utf16be(u"[common]\r\nTryNo=9\r\n"), 9},
      {"a key without a value first", "[common]\r\nTryNo\r\nTryNo=7\r\n", 3},
      {"before the first section", "TryNo=5\r\n[common]\r\n", 3},
      {"a semicolon line is a key", "[common]\r\n;TryNo=5\r\nTryNo=6\r\n", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteUplive("prog", c.uplive);
    EXPECT_EQ(ReadTryNo(), c.try_no);
  }
}

// The hive names no ProgramPath, so ReadTryNo goes to the registry value. Up to four bytes are
// taken as they are; a longer value is refused, not cut: the eight-byte 1 gives 0, and so do the
// 16 bytes of "toolong" with its terminator.
TEST_F(VipSourceTest, RegistryTryNoIsFourBytesWhateverItsType) {
  struct Case {
    const char* value;
    int32_t try_no;
  };
  const Case cases[] = {
      {"dword:00000003", 3},
      {"\"7\"", 0x37},                  // "7" and its terminator: 37 00 00 00
      {"hex:01,02", 0x0201},            // shorter: the rest stays 0
      {"hex:01,02,03,04", 0x04030201},  // little-endian
      {"hex(b):01,00,00,00,00,00,00,00", 0},  // longer than 4 bytes
      {"\"toolong\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    hive_.Write(HiveKey(kUpdateKey, std::string("\"TryNo\"=") + c.value + "\n"));
    EXPECT_EQ(ReadTryNo(), c.try_no);
  }
}

TEST_F(VipSourceTest, ProgramPathNeedsWriteAccessToTheKey) {
  hive_.Write(HiveKey(kProgramKey, ProgramPathLine("prog")) +
              HiveKey(kUpdateKey, "\"TryNo\"=dword:3\n"));
  WriteUplive("prog", "[common]\nTryNo=7\n");
  EXPECT_EQ(ReadTryNo(), 7);
  // A caller who may not write HKEY_LOCAL_MACHINE gets no program path, so
  // uplive.svr is not read.
  popCtrl::platform::FaultInjectingEnv denied(&host_.env());
  denied.Inject(popCtrl::platform::FaultInjectingEnv::Call::kHiveWritable, {});
  // Declared after denied, so it is uninstalled before the environment it refers to is destroyed.
  const popCtrl::platform::ScopedEnv installed(&denied);
  EXPECT_EQ(ReadProgramPath(), u"");
  EXPECT_EQ(ReadTryNo(), 3);
}

TEST_F(VipSourceTest, ProgramPathValueRules) {
  // The longest path accepted: with its terminator it fills 260 units. The separator added
  // afterwards does not count, so the result has 260 characters.
  const std::string long_path(259, 'p');
  struct Case {
    const char* what;
    std::string value;  // the text after "ProgramPath"=; "" for no value
    std::u16string expected;
  };
  // The value must be of a string type, with a terminator in its data and a whole number of
  // two-byte units; otherwise the path is empty. Text ends at its first terminator, so 2f 00 00 00
  // 61 00 00 00 gives "/", which already ends in a separator and gets no second one. Backslashes
  // are escaped twice, for C++ and for the hive's text.
  const Case cases[] = {
      {"separator added", "\"/opt/suite\"", u"/opt/suite/"},
      {"slash kept", "\"/opt/suite/\"", u"/opt/suite/"},
      {"backslash kept", "\"C:\\\\Suite\\\\\"", u"C:\\Suite\\"},
      {"expandable, not expanded", "hex(2):25,00,50,00,25,00,00,00", u"%P%/"},
      {"expandable without terminator", "hex(2):2f,00,61,00", u""},
      {"odd length", "hex(2):2f,00,61,00,00", u""},
      {"text ends at its first terminator", "hex(2):2f,00,00,00,61,00,00,00", u"/"},
      {"empty", "\"\"", u""},
      {"number", "dword:00000001", u""},
      {"binary", "hex:2f,00,00,00", u""},
      {"259 characters fit", "\"" + long_path + "\"",
       zpc_test::U(long_path) + u"/"},
      {"260 characters do not", "\"" + long_path + "p\"", u""},
      {"missing", "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hive_.Write(HiveKey(kProgramKey, c.value.empty() ? "" : "\"ProgramPath\"=" + c.value + "\n"));
    EXPECT_EQ(ReadProgramPath(), c.expected);
  }
  hive_.Write("");
  EXPECT_EQ(ReadProgramPath(), u"");  // no key
}

TEST_F(VipSourceTest, TwoThreadsQueryOneAfterTheOther) {
  InstallLibrary("slow");  // GetUserInfo takes 100 ms
  std::atomic<int> ready{0};
  std::atomic<int> delivered{0};
  auto query = [&] {
    // Each thread waits here until the other has arrived, so the queries start together and the
    // slow library keeps one of them busy when the other comes.
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    DvJson::Document doc;
    if (QueryVipUserInfo(&doc) && Member(doc, u"viplevel") == 2) delivered.fetch_add(1);
  };
  std::thread first(query), second(query);
  first.join();
  second.join();
  EXPECT_EQ(delivered.load(), 2);
  // Overlapping queries would share one load of the library.
  Lines expected = Cycle("init 10001 0");
  // A copy is needed because a vector must not insert a range of its own elements into itself. The
  // result is two whole cycles in a row; interleaved calls would give another order.
  const Lines again = expected;
  expected.insert(expected.end(), again.begin(), again.end());
  EXPECT_EQ(LibraryLog(folder()), expected);
}

TEST_F(VipSourceTest, VipLockIsReentrant) {
  InstallLibrary("answer");
  popCtrl::CreateVipLock();
  // The query has to get through while its own thread holds the lock; with a lock that is not
  // reentrant, a second acquisition by this thread would wait for itself.
  std::lock_guard<popCtrl::platform::RecursiveLock> hold(popCtrl::VipLock());
  DvJson::Document doc;
  EXPECT_TRUE(QueryVipUserInfo(&doc));
  EXPECT_FALSE(QueryVipUserInfo(nullptr));
}

// A module installed apart from its host (a library folder of its own) finds
// the VIP library beside the host executable, where Windows looks too.
TEST_F(VipSourceTest, LibraryBesideTheHostIsFoundWhenTheModulesFolderHasNone) {
  zpc_test::TempDir module_dir;
  // Replaces the path set by the fixture, while InstallLibrary still copies into the host folder,
  // so the library lies only beside the host.
  host_.env().SetModulePath(module_dir.UJoin(zpc_test::ModuleFile()));
  InstallLibrary("answer");
  DvJson::Document doc;
  ASSERT_TRUE(QueryVipUserInfo(&doc));
  EXPECT_EQ(Member(doc, u"viplevel"), 2);
}

}  // namespace
