// The golden files of tests/golden/: bytes committed once, which the module
// must go on reading as it reads them today and, for the files it writes,
// writing byte for byte from the same content. A change that fails here
// changes what every such file already on users' disks means: the
// substitution of the day files, the rendering of the INI text, the
// container's checksums and keystream, the hive's text. tests/golden/
// README.txt says how each file was made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/pop_policy.h"
#include "platform/registry.h"
#include "platform/portable/registry_hive.h"
#include "quality/white_ip.h"
#include "quality/zaef_container.h"
#include "registry_values.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/pop_event_manager.h"
#include "store/show_records.h"
#include "test_support.h"

namespace {

using namespace popCtrl;
namespace pf = popCtrl::platform;
using zpc_test::N;
using zpc_test::U;

// The committed bytes of tests/golden/<name>; a missing file fails the test.
std::string Golden(const std::string& name) {
  const std::string path = std::string(ZPC_SOURCE_DIR) + "/tests/golden/" + name;
  EXPECT_TRUE(zpc_test::Exists(path)) << path;
  return zpc_test::ReadBytes(path);
}

// Bytes the module wrote against the golden file followed by tail: equal,
// or the first difference with the bytes around it, which an escaped dump
// of the whole file would bury.
void ExpectGolden(const std::string& written, const std::string& name,
                  const std::string& tail = "") {
  const std::string golden = Golden(name) + tail;
  if (written == golden) return;
  size_t at = 0;
  while (at < written.size() && at < golden.size() && written[at] == golden[at]) ++at;
  const size_t from = at < 16 ? 0 : at - 16;
  ADD_FAILURE() << name << ": " << written.size() << " bytes written, " << golden.size()
                << " committed; first difference at byte " << at
                << "\n  written:   " << ::testing::PrintToString(written.substr(from, 48))
                << "\n  committed: " << ::testing::PrintToString(golden.substr(from, 48));
}

// 2024-06-20 12:00:00 UTC: the day of the golden day file.
constexpr int64_t kGoldenNoon = 1718884800;

TEST(GoldenPolicyTest, PairReadsAsThePolicy) {
  zpc_test::HostFixture host;
  zpc_test::WriteBytes(N(GetPolicyPath()), Golden("pcctrl.dat"));
  zpc_test::WriteBytes(N(GetSwitchPolicyPath()), Golden("spctrl.dat"));
  PopPolicy policy;
  policy.Reload();

  const struct {
    int32_t category;
    int32_t on, limit, interval;
    std::vector<int32_t> dependents;
  } categories[] = {
      {5, 0, 4, 1, {}},          // a repeated section merges, its last "c" wins
      {6, -1, -1, -1, {}},       // "S = -1": key folded and trimmed; -1 is on, and no limit
      {7, 1, 3, 0, {3, 0, 17}},  // "[ 7 ]"; an empty piece of the list is 0
      {-3, 0, 7, 9, {3, 17}},    // "abc" reads 0, "7x" 7, a tab before 9; a final '|'
      {12, 1, 0x10000, 1, {0, 3}},
      {8, 1, 0x10000, 1, {7, 0, 8}},  // blanks before a number are skipped, a letter is 0
      {9, 1, 0x10000, 15, {}},        // the key before the line that ends parsing
      {10, 1, 0x10000, 1, {}},        // after it: not read
      {4, 1, 0x10000, 1, {}},         // no section
  };
  for (const auto& c : categories) {
    SCOPED_TRACE(c.category);
    EXPECT_EQ(policy.GetCategorySwitch(c.category), c.on);
    EXPECT_EQ(policy.GetCategoryLimit(c.category), c.limit);
    EXPECT_EQ(policy.GetCategoryInterval(c.category), c.interval);
    EXPECT_EQ(policy.GetDependentCategories(c.category), c.dependents);
  }

  const struct {
    const char16_t* pop;
    int32_t on, limit, interval;
  } pops[] = {
      {u"Welcome", 0, -1, 1},  // "[WELCOME]" and "[welcome]", lines ended by a lone CR
      {u"COM", 1, 100, 1},     // the all-pops section; its "i" is not written
      {u"caf\u00E9", 0, 0x10000, 30},
      {u"CAF\u00C9", 1, 0x10000, 1},  // only A-Z fold: another section
      {u"Tab\tName", 1, 2, 1},        // "C=2=3": later equals signs belong to the value
      {u"late", 1, 0x10000, 1},       // after "[ ]", which ends parsing
  };
  for (const auto& p : pops) {
    SCOPED_TRACE(N(p.pop));
    EXPECT_EQ(policy.GetPopSwitch(p.pop), p.on);
    EXPECT_EQ(policy.GetPopLimit(p.pop), p.limit);
    EXPECT_EQ(policy.GetPopInterval(p.pop), p.interval);
  }
  EXPECT_EQ(policy.pop_policy().GetInt(u"caf\u00E9", u";note", 0), 1)
      << "a line that begins with ';' and holds '=' is a key";
  EXPECT_EQ(policy.GetAllPopsSwitch(), 1);
  EXPECT_EQ(policy.GetAllPopsLimit(), 100);
  EXPECT_EQ(policy.GetCheckHq(), 0);

  // Where reading stopped, in the file's own lines (the BOM and the text
  // before the first '[' are read past).
  EXPECT_EQ(policy.category_policy().last_load(), IniLoadResult::kIncomplete);
  EXPECT_EQ(policy.category_policy().stop_line(), 29u);
  EXPECT_EQ(policy.pop_policy().last_load(), IniLoadResult::kIncomplete);
  EXPECT_EQ(policy.pop_policy().stop_line(), 17u);
}

// The golden day file holds the category sections -3 and 5, the pops ABC,
// Café and W + U+1F600 (a surrogate pair), "com", and the "null" and
// "unknown" sections of refusals.
constexpr char16_t kEmojiPop[] = u"W\U0001F600";

TEST(GoldenDayFileTest, SavedModelIsTheCommittedBytes) {
  zpc_test::TempDir dir;
  ZIniEncrypt model;
  // Out of order and in mixed case: the file is in the table's order, folded.
  model.SetInt(u"COM", u"DAY", 20);
  model.SetLastShownPop(u"com", kEmojiPop);
  model.SetInt(u"unknown", u"cns", 1);
  model.SetInt(u"5", u"c", 3);
  model.SetLastShownPop(u"5", kEmojiPop);
  model.SetInt(u"5", u"lt", 1718884800);
  model.SetInt(u"5", u"avt", 1);
  model.SetInt(u"5", u"cns", 1);
  model.SetInt(u"5", u"vc", 1);
  model.SetInt(u"-3", u"c", 1);
  model.SetString(u"-3", u"lsp", u"Caf\u00E9");
  model.SetInt(u"-3", u"lt", 1718886600);
  model.SetInt(u"-3", u"cns", 2);
  model.SetInt(u"-3", u"avt", 1);
  model.SetInt(u"ABC", u"c", 2);
  model.SetInt(u"Abc", u"lt", 1718884800);
  model.SetInt(u"abc", u"vc", 1);
  model.SetInt(u"abc", u"cns", 1);
  model.SetInt(u"abc", u"avt", 1);
  model.SetInt(u"Caf\u00E9", u"c", 1);
  model.SetInt(u"Caf\u00E9", u"lt", 1718886600);
  model.SetInt(kEmojiPop, u"c", 1);
  model.SetInt(u"null", u"avt", 1);
  model.SetInt(u"com", u"c", 4);
  model.SetInt(u"com", u"lt", 1718886600);
  ASSERT_TRUE(model.Save(dir.UJoin("20240620")));
  ExpectGolden(zpc_test::ReadBytes(dir.Join("20240620")), "20240620");
}

TEST(GoldenDayFileTest, StoreReadsTheCommittedBytesAsToday) {
  zpc_test::HostFixture host;
  host.env().SetNow(kGoldenNoon);
  const std::string path = N(GetTodayRecordPath());
  ASSERT_EQ(path.substr(path.size() - 9), "/20240620");
  zpc_test::WriteBytes(path, Golden("20240620"));

  ZIniEncrypt model;
  OpenTodayRecord(model);
  EXPECT_EQ(model.last_load(), IniLoadResult::kLoaded) << "read to the end";
  const struct {
    int32_t category;
    int32_t shows, last_time, blocks, refused, vc;
    const char16_t* last_pop;
  } categories[] = {
      {5, 3, 1718884800, 1, 1, 1, kEmojiPop},
      {-3, 1, 1718886600, 1, 2, 0, u"Caf\u00E9"},
      {7, 0, 0, 0, 0, 0, u"null"},
  };
  for (const auto& c : categories) {
    SCOPED_TRACE(c.category);
    EXPECT_EQ(GetCategoryShowCount(model, c.category), c.shows);
    EXPECT_EQ(GetCategoryLastTime(model, c.category), c.last_time);
    EXPECT_EQ(GetCategoryBlockCount(model, c.category), c.blocks);
    EXPECT_EQ(GetCategoryRefusedCount(model, c.category), c.refused);
    EXPECT_EQ(GetCategoryVc(model, c.category), c.vc);
    EXPECT_EQ(N(GetCategoryLastShownPop(model, c.category)), N(c.last_pop));
  }
  // Pop sections as the filters read them: by the pop's name in any case.
  EXPECT_EQ(model.GetInt(u"ABC", u"c", 0), 2);
  EXPECT_EQ(model.GetInt(u"abc", u"lt", 0), 1718884800);
  EXPECT_EQ(GetPopBlockCount(model, u"Abc"), 1);
  EXPECT_EQ(model.GetInt(u"CAF\u00E9", u"c", 0), 1);
  EXPECT_EQ(model.GetInt(kEmojiPop, u"c", 0), 1);
  EXPECT_EQ(GetPopBlockCount(model, u"null"), 0) << "always 0 for the text null";
  EXPECT_EQ(model.GetInt(u"null", u"avt", 0), 1);
  EXPECT_EQ(model.GetInt(u"unknown", u"cns", 0), 1);
  EXPECT_EQ(model.GetInt(u"com", u"c", 0), 4);
  EXPECT_EQ(model.GetInt(u"com", u"day", 0), 20);
  EXPECT_EQ(model.GetInt(u"com", u"lt", 0), 1718886600);
  EXPECT_EQ(N(model.GetString(u"com", u"lsp", u"")), N(kEmojiPop));

  EXPECT_EQ(zpc_test::ReadBytes(path), Golden("20240620")) << "a day read whole is not rewritten";
}

class GoldenEventRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::permissions(session_.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    session_var_.Set(session_.path().c_str());
  }

  std::string RecordPath() const { return N(GetEventFilePath()); }

  zpc_test::TempDir session_;
  zpc_test::HostFixture host_;

 private:
  zpc_test::ScopedEnvVar session_var_{"ZPOPCTRL_SESSION_DIR", std::getenv("ZPOPCTRL_SESSION_DIR")};
};

// The golden record: 7 stamped at noon of the golden day, -3 stamped past
// 2038 (the low 32 bits, negative as signed), 12 set and reset.
constexpr int64_t kPast2038 = 2200000000;

TEST_F(GoldenEventRecordTest, StampsSaveTheCommittedBytes) {
  PopEventManager manager;
  host_.env().SetNow(kGoldenNoon);
  ASSERT_TRUE(manager.SignalCategoryEvent(7));
  host_.env().SetNow(kPast2038);
  ASSERT_TRUE(manager.SignalCategoryEvent(-3));
  ASSERT_TRUE(manager.SignalCategoryEvent(12));
  ASSERT_TRUE(manager.ResetCategoryEvent(12));
  ExpectGolden(zpc_test::ReadBytes(RecordPath()), "pcevt.dat");
}

TEST_F(GoldenEventRecordTest, CommittedStampsDecideStaleness) {
  PopEventManager manager;
  for (int32_t category : {7, -3, 12}) ASSERT_TRUE(manager.SignalCategoryEvent(category));
  zpc_test::WriteBytes(RecordPath(), Golden("pcevt.dat"));

  host_.env().SetNow(kGoldenNoon + 1799);
  const struct {
    int32_t category;
    uint32_t stamp;
    bool set;
  } fresh[] = {
      {7, static_cast<uint32_t>(kGoldenNoon), true},  // 1799 seconds old
      {-3, static_cast<uint32_t>(kPast2038), true},   // later than now, compared unsigned
      {12, 0, true},                                  // no time: no limit
  };
  for (const auto& c : fresh) {
    SCOPED_TRACE(c.category);
    const EventInspection found = manager.InspectEvent(c.category);
    EXPECT_EQ(found.stamp, c.stamp);
    EXPECT_EQ(found.set(), c.set);
  }

  host_.env().SetNow(kGoldenNoon + 1800);
  EXPECT_FALSE(manager.IsEventSet(7)) << "1800 seconds old: withdrawn";
  EXPECT_TRUE(manager.IsEventSet(-3));
  // The withdrawal rewrites one stamp and keeps the others as committed.
  EXPECT_EQ(zpc_test::ReadBytes(RecordPath()),
            "\xEF\xBB\xBF[evt]\r\n-3=-2094967296\r\n12=0\r\n7=0\r\n");
}

TEST(GoldenHiveTest, BothEncodingsReadTheSameValues) {
  using zpc_test::Bytes;
  using zpc_test::Utf16Bytes;
  const std::u16string antivirus = u"SOFTWARE\\Tarvel\\Antivirus";
  const std::u16string brellis = u"SOFTWARE\\Brellis";
  std::string long_data;
  for (int b = 0x20; b < 0x48; ++b) long_data.push_back(static_cast<char>(b));
  const struct {
    const std::u16string& key;
    const char16_t* name;
    uint32_t type;
    std::string data;
  } values[] = {
      // Set again under a header and a name in other case: the last data wins.
      {antivirus, u"programpath", pf::kRegSz, Utf16Bytes(u"C:\\Other\\")},
      {antivirus, u"", pf::kRegSz, Utf16Bytes(u"Gr\u00FC\u00DFe \u5B57 \U0001F600")},
      {antivirus, u"Quoted", pf::kRegSz, Utf16Bytes(u"a \"b\" c\\d \\e")},
      {antivirus, u"needWriteLog", pf::kRegDword, Bytes({1, 0, 0, 0})},
      {antivirus, u"Mask", pf::kRegDword, Bytes({0xFF, 0xFF, 0, 0})},
      {antivirus, u"Blob", pf::kRegBinary, Bytes({0, 1, 0x7F, 0x80, 0xFF})},
      {antivirus, u"Empty", pf::kRegBinary, ""},
      {antivirus, u"Path", pf::kRegExpandSz, Utf16Bytes(u"%A%")},
      {antivirus, u"List", pf::kRegMultiSz, Utf16Bytes(std::u16string(u"a\0bc\0", 5))},
      {antivirus, u"Big", pf::kRegQword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {antivirus, u"Odd", 5, Bytes({0xDE, 0xAD})},
      {brellis, u"Install Path", pf::kRegSz, Utf16Bytes(u"E:\\Brellis\\")},
      {brellis, u"Long", pf::kRegBinary, long_data},
  };
  for (const char* file : {"hklm-utf8.reg", "hklm-utf16le.reg"}) {
    SCOPED_TRACE(file);
    const std::string bytes = Golden(file);
    pf::RegistryHive hive;
    hive.Parse(bytes.data(), bytes.size());
    EXPECT_EQ(hive.unparsed_lines(), 0u) << "comments, blanks, continuations and deletions parse";

    zpc_test::TempDir dir;
    zpc_test::WriteBytes(dir.Join("hklm.reg"), bytes);
    zpc_test::ScopedEnvVar hklm("ZPOPCTRL_HKLM", dir.Join("hklm.reg").c_str());
    for (const auto& v : values) {
      SCOPED_TRACE(N(v.name));
      const zpc_test::Read read = zpc_test::QueryAll(v.key, v.name);
      ASSERT_EQ(read.result, pf::kErrorSuccess);
      EXPECT_EQ(read.type, v.type);
      EXPECT_EQ(read.data, v.data);
    }
    EXPECT_EQ(zpc_test::QueryAll(antivirus, u"Gone").result, pf::kErrorFileNotFound)
        << "deleted by \"Gone\"=-";
    EXPECT_EQ(zpc_test::QueryAll(u"SOFTWARE\\Ondaro\\Pelmark", u"AppPath").result,
              pf::kErrorFileNotFound)
        << "deleted with its parent by [-...]";
  }
}

TEST(GoldenHiveTest, WritesKeepTheCommittedBytes) {
  const struct {
    const char* file;
    std::string appended;  // the new key's header, in the file's own encoding
  } hives[] = {
      {"hklm-utf8.reg", "\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarvel\\antivirus\\sysopt]\r\n"},
      {"hklm-utf16le.reg",
       zpc_test::Utf16Bytes(u"\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarvel\\antivirus\\sysopt]\r\n",
                            /*terminator=*/false)},
  };
  for (const auto& h : hives) {
    SCOPED_TRACE(h.file);
    zpc_test::TempDir dir;
    const std::string path = dir.Join("hklm.reg");
    zpc_test::WriteBytes(path, Golden(h.file));
    zpc_test::ScopedEnvVar hklm("ZPOPCTRL_HKLM", path.c_str());
    // What the module does at load for the log switch's key: the header is
    // added and every other byte, comments and layout, stays.
    std::unique_ptr<pf::RegistryKey> key;
    bool created = false;
    ASSERT_EQ(pf::CreateRegistryKey(u"Software\\Tarvel\\antivirus\\sysopt",
                                    pf::kKeyRead | pf::kKeyWrite, &key, &created),
              pf::kErrorSuccess);
    EXPECT_TRUE(created);
    ExpectGolden(zpc_test::ReadBytes(path), h.file, h.appended);
    // Setting a value renders the whole hive anew, in UTF-8 from either.
    const uint32_t off = 0;
    ASSERT_EQ(key->SetValue(u"needWriteLog", pf::kRegDword, &off, sizeof off), pf::kErrorSuccess);
    ExpectGolden(zpc_test::ReadBytes(path), "hklm-rewritten.reg");
  }
  // And the rendered hive renders to itself.
  const std::string rewritten = Golden("hklm-rewritten.reg");
  pf::RegistryHive hive;
  hive.Parse(rewritten.data(), rewritten.size());
  EXPECT_EQ(hive.unparsed_lines(), 0u);
  ExpectGolden(hive.Render(), "hklm-rewritten.reg");
}

TEST(GoldenWhiteListTest, ContainerUnpacksToTheListAndAnswers) {
  zpc_test::HostFixture host;
  const std::string list_path = host.dir().Join("data/whiteurl.dat");
  zpc_test::WriteBytes(list_path, Golden("whiteurl.dat"));
  std::unique_ptr<uint8_t[]> body;
  uint32_t length = 0;
  ZaefStatus status = ZaefStatus::kOk;
  ASSERT_TRUE(ReadZaefContainer(U(list_path), &body, &length, &status)) << ZaefStatusName(status);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.get()), length), Golden("whiteurl.xml"));

  const struct {
    const char* address;
    bool white;
  } cases[] = {
      {"10.1.1.5", true},      // full list
      {"10.1.11.5", false},    // the pattern's final point
      {"10.20.30.40", true},   // an attribute name in upper case
      {"10.20.30.41", false},  // one address, not a network
      {"192.168.0.1", false},  // not an item
      {"8.8.8.8", false},      // "Item" is not an item
      {"abc.1", true},         // the pattern folds to lower case
      {"ABC.1", false},        // the address does not
      {"172.16.5.5", true},    // blur list, written before the full list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    zpc_test::WriteBytes(host.dir().Join("data/netincrease_cfg.ini"),
                         std::string("[extranetip]\r\nip=") + c.address + "\r\n");
    EXPECT_EQ(IsWhiteIpHost(), c.white);
  }
}

TEST(GoldenWhiteListTest, PackingIsTheCommittedBytes) {
  const std::string xml = Golden("whiteurl.xml");
  ExpectGolden(BuildZaefContainer(xml), "whiteurl.dat");

  // popctl's own command, as an operator packs a list.
  zpc_test::TempDir dir;
  zpc_test::WriteBytes(dir.Join("list.xml"), xml);
  ASSERT_EQ(zpc_test::RunProgram(
                ZPC_POPCTL_PATH,
                "whitelist pack " + dir.Join("list.xml") + " " + dir.Join("whiteurl.dat"),
                dir.Join("out.txt"), dir.Join("err.txt")),
            0)
      << zpc_test::ReadBytes(dir.Join("err.txt"));
  ExpectGolden(zpc_test::ReadBytes(dir.Join("whiteurl.dat")), "whiteurl.dat");
}

}  // namespace
