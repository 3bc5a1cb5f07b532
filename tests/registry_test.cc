/*
 * These tests write hive text to a temporary file, point ZPOPCTRL_HKLM at it and check what the
 * registry calls make of it. Reads go from file text through the parser to raw value bytes.
 * Creates and sets go the other way, and are checked both by querying and by looking at the file
 * itself. The failure tests install a fault-injecting environment or change file modes, then
 * require the file to be unchanged. Two tests drive RegistryHive directly to compare its rendered
 * output after a second parse, and the last ones put processes and threads in competition for one
 * hive.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/portable/registry_hive.h"
#include "platform/portable/utf.h"
#include "platform/testing.h"
#include "platform_facts.h"
#include "registry_values.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace popCtrl::platform;
using zpc_test::Bytes;
using zpc_test::N;
using zpc_test::QueryAll;
using zpc_test::Read;
using zpc_test::ReadBytes;
using zpc_test::U;
using zpc_test::WriteBytes;

// The member order carries the setup: hive_ is a path inside dir_, and hive_var_ is what SetUp
// points at it. No file exists until a test calls WriteHive or creates a key, and the missing-hive
// tests depend on that.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { hive_var_.Set(hive_.c_str()); }
  void WriteHive(const std::string& text) { WriteBytes(hive_, text); }
  // Directory iteration has no set order, so the names are sorted to make them comparable with a
  // literal list.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  zpc_test::TempDir dir_;
  std::string hive_ = dir_.Join("hklm.reg");
  zpc_test::ScopedEnvVar hive_var_{"ZPOPCTRL_HKLM", nullptr};
};

// One value of each kind the export format has, and the bytes a query gives.
const char kAllTypesHive[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment line\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvel\\Antivirus]\r\n"
    "\"ProgramPath\"=\"C:\\\\Program Files\\\\Tarvel\\\\\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
    "\"Lone\"=\"a\\b\"\r\n"
    "@=\"default text\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Short\"=dword:7\r\n"
    "\"Bin\"=hex:01,02,ff\r\n"
    "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\r\n"
    "\"Big\"=hex(b):01,00,00,00,00,00,00,80\r\n"
    "\"Wrapped\"=hex:01,02,\\\r\n"
    "  03,04,\\\r\n"
    "\t\t05\r\n"
    "\"Custom\"=hex(100):aa\r\n"
    "\"Empty\"=hex:\r\n"
    "\"Name \\\"with\\\" quotes\"=dword:00000001\r\n";

// The data field holds the raw bytes a query returns, not text, so strings appear as UTF-16 with
// their terminators and integers as little-endian bytes.
struct TypedValue {
  const char* name;
  uint32_t type;
  std::string data;
};

// The entries pair with kAllTypesHive by name. For example, dword:0000002a becomes 2a 00 00 00,
// and Multi is 12 bytes: "a" and its terminator take 4, "bc" and its terminator 6, and the closing
// empty string 2. Lone shows that a backslash before an ordinary letter is kept, and Wrapped that
// continuation lines join into one value whatever their indent. A value added to the hive text
// needs an entry here to be checked.
std::vector<TypedValue> AllTypesExpected() {
  return {
      {"ProgramPath", kRegSz, zpc_test::Utf16Bytes(u"C:\\Program Files\\Tarvel\\")},
      {"Quoted", kRegSz, zpc_test::Utf16Bytes(u"say \"hi\"")},
      {"Lone", kRegSz, zpc_test::Utf16Bytes(u"a\\b")},
      {"", kRegSz, zpc_test::Utf16Bytes(u"default text")},
      {"Count", kRegDword, Bytes({0x2a, 0, 0, 0})},
      {"Short", kRegDword, Bytes({7, 0, 0, 0})},
      {"Bin", kRegBinary, Bytes({1, 2, 0xff})},
      {"Expand", kRegExpandSz, zpc_test::Utf16Bytes(u"%PATH%")},
      {"Multi", kRegMultiSz,
       zpc_test::Utf16Bytes(u"a") + zpc_test::Utf16Bytes(u"bc") + zpc_test::Utf16Bytes(u"")},
      {"Big", kRegQword, Bytes({1, 0, 0, 0, 0, 0, 0, 0x80})},
      {"Wrapped", kRegBinary, Bytes({1, 2, 3, 4, 5})},
      {"Custom", 0x100, Bytes({0xaa})},
      {"Empty", kRegBinary, ""},
      {"Name \"with\" quotes", kRegDword, Bytes({1, 0, 0, 0})},
  };
}

// This is shared with the create test, which runs it again after the hive has been rewritten, so
// it checks the writer as well as the parser.
void ExpectAllTypes(const std::u16string& key_path) {
  for (const TypedValue& v : AllTypesExpected()) {
    SCOPED_TRACE(v.name);
    const Read r = QueryAll(key_path, U(v.name));
    ASSERT_EQ(r.result, kErrorSuccess);
    EXPECT_EQ(r.type, v.type);
    EXPECT_EQ(r.data, v.data);
  }
}

TEST_F(RegistryTest, EachValueTypeIsParsedAndQueried) {
  WriteHive(kAllTypesHive);
  ExpectAllTypes(u"SOFTWARE\\Tarvel\\Antivirus");
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase) {
  WriteHive(
      "Windows Registry Editor Version 5.00\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvel\\Antivirus]\r\n"
      "\"ProgramPath\"=\"x\"\r\n"
      "[hkey_local_machine\\Software\\\xC3\x84rger]\r\n"  // Ärger
      "\"\xC3\x9C" "ber\"=dword:00000002\r\n");            // Über
  EXPECT_EQ(QueryAll(u"software\\TARVEL\\antivirus", u"PROGRAMPATH").data,
            zpc_test::Utf16Bytes(u"x"));
  // Case folding has to reach beyond ASCII: the file holds U+00C4 and U+00DC, while the query uses
  // U+00E4 and U+00FC.
  EXPECT_EQ(QueryAll(u"SOFTWARE\\\u00E4RGER", u"\u00FCBER").data, Bytes({2, 0, 0, 0}));
  // Folding is by code unit, not a match of anything: a different letter still differs.
  EXPECT_EQ(QueryAll(u"SOFTWARE\\Tarvel\\Antivirus", u"ProgramPat").result, kErrorFileNotFound);
}

TEST_F(RegistryTest, PathsKeepTheirParentsAndIgnoreEmptyComponents) {
  WriteHive("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\r\n@=\"c\"\r\n");
  std::unique_ptr<RegistryKey> key;
  // Leading, doubled and trailing backslashes count for nothing, and the empty path opens the
  // root. A and A\B have no header of their own in the file; they exist through A\B\C.
  for (const char16_t* present : {u"A", u"a\\b", u"A\\B\\C", u"\\A\\\\B\\C\\", u""}) {
    EXPECT_EQ(OpenRegistryKey(present, kKeyRead, &key), kErrorSuccess) << N(present);
    EXPECT_NE(key, nullptr);
  }
  // The first failure must also clear the pointer, since key still holds the root opened by the
  // loop above. A\B\CC guards against matching on a mere prefix.
  for (const char16_t* missing : {u"A\\X", u"A\\B\\C\\D", u"B", u"A\\B\\CC"}) {
    EXPECT_EQ(OpenRegistryKey(missing, kKeyRead, &key), kErrorFileNotFound) << N(missing);
    EXPECT_EQ(key, nullptr);
  }
  EXPECT_EQ(QueryAll(u"\\A\\\\B\\C\\", u"").data, zpc_test::Utf16Bytes(u"c"));
}

TEST_F(RegistryTest, DeletionsRemoveSubtreesAndValues) {
  // Lines take effect in file order. The lower-case deletion removes Gone with its child, while
  // Gonezo only shares its first letters and stays. In Keep, "A"=- removes the value written as
  // "a". Back is filled, deleted and opened again, so it ends with w alone and must not get its
  // old v back.
  WriteHive(
      "Windows Registry Editor Version 5.00\r\n"
      "[HKEY_LOCAL_MACHINE\\Gone]\r\n"
      "\"v\"=dword:00000001\r\n"
      "[HKEY_LOCAL_MACHINE\\Gone\\Child]\r\n"
      "\"v\"=dword:00000001\r\n"
      "[HKEY_LOCAL_MACHINE\\Gonezo]\r\n"
      "\"v\"=dword:00000003\r\n"
      "[HKEY_LOCAL_MACHINE\\Keep]\r\n"
      "\"a\"=dword:00000001\r\n"
      "\"b\"=dword:00000002\r\n"
      "[-HKEY_LOCAL_MACHINE\\gone]\r\n"
      "\"orphan\"=dword:00000009\r\n"  // no key to go to after a deletion
      "[HKEY_LOCAL_MACHINE\\Keep]\r\n"
      "\"A\"=-\r\n"
      "[HKEY_LOCAL_MACHINE\\Back]\r\n"
      "\"v\"=dword:00000001\r\n"
      "[-HKEY_LOCAL_MACHINE\\Back]\r\n"
      "[HKEY_LOCAL_MACHINE\\Back]\r\n"
      "\"w\"=dword:00000002\r\n");
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(OpenRegistryKey(u"Gone", kKeyRead, &key), kErrorFileNotFound);
  EXPECT_EQ(OpenRegistryKey(u"Gone\\Child", kKeyRead, &key), kErrorFileNotFound);
  EXPECT_EQ(QueryAll(u"Gonezo", u"v").data, Bytes({3, 0, 0, 0}));  // a sibling, not a child
  EXPECT_EQ(QueryAll(u"Keep", u"a").result, kErrorFileNotFound);
  EXPECT_EQ(QueryAll(u"Keep", u"b").data, Bytes({2, 0, 0, 0}));
  EXPECT_EQ(QueryAll(u"Back", u"v").result, kErrorFileNotFound);
  EXPECT_EQ(QueryAll(u"Back", u"w").data, Bytes({2, 0, 0, 0}));
}

TEST_F(RegistryTest, QueryFollowsTheBufferProtocol) {
  WriteHive("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"s\"=\"abc\"\r\n");
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(OpenRegistryKey(u"K", kKeyRead, &key), kErrorSuccess);
  zpc_test::ExpectQueryBufferProtocol(key.get());
}

TEST_F(RegistryTest, QueriesSeeTheHiveAsItIsNow) {
  WriteHive("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=dword:00000001\r\n");
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(OpenRegistryKey(u"K", kKeyRead, &key), kErrorSuccess);
  uint32_t v = 0;
  // The size is the buffer's capacity on the way in and the value's length on the way out, so it
  // is set again before the second query.
  uint32_t size = 4;
  ASSERT_EQ(key->QueryValue(u"v", nullptr, &v, &size), kErrorSuccess);
  EXPECT_EQ(v, 1u);
  // Rewritten in place with the same size within the same clock tick: the
  // parsed-hive cache must not hand out the old value.
  WriteHive("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=dword:00000002\r\n");
  size = 4;
  ASSERT_EQ(key->QueryValue(u"v", nullptr, &v, &size), kErrorSuccess);
  EXPECT_EQ(v, 2u);
  // The key removed from the hive: an open key then has no values.
  WriteHive("Windows Registry Editor Version 5.00\r\n");
  EXPECT_EQ(key->QueryValue(u"v", nullptr, &v, &size), kErrorFileNotFound);
}

TEST_F(RegistryTest, MissingHiveIsAnEmptyRegistry) {
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(OpenRegistryKey(u"SOFTWARE", kKeyRead, &key), kErrorFileNotFound);
  // The root opens even with no file, while a named key does not, so callers can tell a missing
  // key from a failure.
  ASSERT_EQ(OpenRegistryKey(u"", kKeyRead, &key), kErrorSuccess);
  uint32_t size = 0;
  EXPECT_EQ(key->QueryValue(u"x", nullptr, nullptr, &size), kErrorFileNotFound);
}

TEST_F(RegistryTest, HivePathComesFromTheEnvironment) {
  const std::u16string fallback = zpc_test::platform_facts::kDefaultHivePath;
  EXPECT_EQ(RegistryHivePath(), U(hive_));
  // An empty variable must count as unset. Otherwise the hive path would be the empty string
  // instead of the default.
  hive_var_.Set("");
  EXPECT_EQ(RegistryHivePath(), fallback);
  hive_var_.Set(nullptr);
  EXPECT_EQ(RegistryHivePath(), fallback);
}

TEST_F(RegistryTest, MalformedLinesAreSkippedAndNeverLandInAnotherKey) {
  WriteHive(
      "garbage before the header\r\n"
      "Windows Registry Editor Version 5.00\r\n"
      "[HKEY_LOCAL_MACHINE\\K]\r\n"
      "\"ok1\"=dword:00000001\r\n"
      "\"nine\"=dword:123456789\r\n"
      "\"nodigits\"=dword:\r\n"
      "\"unterminated\"=\"abc\r\n"
      "\"trailing\"=\"abc\" junk\r\n"
      "\"badhex\"=hex:0g\r\n"
      "\"twocommas\"=hex:01,,02\r\n"
      "\"badtype\"=hex(zz):01\r\n"
      "\"word\"=foo\r\n"
      "\"noequals\" \"x\"\r\n"
      "bare words\r\n"
      "\"ok2\"=dword:00000002\r\n"
      "\"broken\"=hex:01,02,\\\r\n"
      "\"ok3\"=dword:00000003\r\n"  // the continuation that did not parse is a line of its own
      "[HKEY_LOCAL_MACHINE\\Unclosed\r\n"
      "\"stray\"=dword:00000009\r\n"
      "[-]\r\n"
      "[]\r\n"
      "\"stray2\"=dword:00000009\r\n"
      "[HKEY_LOCAL_MACHINE\\K]\r\n"
      "\"ok4\"=dword:00000004\r\n");
  // Each name stands for one way a line can fail: nine has 9 digits where a dword takes at most 8,
  // and twocommas leaves a gap between bytes. The two strays test something else. They are well
  // formed but follow a header that could not be read, so they must be dropped and not fall into
  // K, the last good key.
  for (const char16_t* bad : {u"nine", u"nodigits", u"unterminated", u"trailing", u"badhex",
                              u"twocommas", u"badtype", u"word", u"noequals", u"broken",
                              u"stray", u"stray2"}) {
    EXPECT_EQ(QueryAll(u"K", bad).result, kErrorFileNotFound) << N(bad);
  }
  // The good values sit before, between and after the bad lines, which shows that a bad line costs
  // only itself. ok4 also shows that K can be taken up again after broken headers.
  EXPECT_EQ(QueryAll(u"K", u"ok1").data, Bytes({1, 0, 0, 0}));
  EXPECT_EQ(QueryAll(u"K", u"ok2").data, Bytes({2, 0, 0, 0}));
  EXPECT_EQ(QueryAll(u"K", u"ok3").data, Bytes({3, 0, 0, 0}));
  EXPECT_EQ(QueryAll(u"K", u"ok4").data, Bytes({4, 0, 0, 0}));
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(OpenRegistryKey(u"Unclosed", kKeyRead, &key), kErrorFileNotFound);
}

TEST_F(RegistryTest, Utf16AndBomHivesAreRead) {
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\\u4E2D\u6587]\r\n"
      u"\"Gr\u00FC\u00DFe\"=\"\u4F60\u597D \U0001F600\"\r\n"
      u"\"n\"=dword:00000010\r\n";
  // The bytes FF FE mark the file as UTF-16 little-endian. Passing false leaves out the
  // terminator, which would otherwise become a stray zero at the end of the file text.
  WriteHive("\xFF\xFE" + zpc_test::Utf16Bytes(text, false));
  // The name is looked up with U+00DC where the file has U+00FC, while U+00DF is the same in both.
  // The value includes a character outside the basic plane, so a surrogate pair has to come
  // through whole.
  EXPECT_EQ(QueryAll(u"software\\\u4E2D\u6587", u"GR\u00DC\u00DFE").data,
            zpc_test::Utf16Bytes(u"\u4F60\u597D \U0001F600"));
  EXPECT_EQ(QueryAll(u"software\\\u4E2D\u6587", u"n").data, Bytes({0x10, 0, 0, 0}));

  // The UTF-8 mark must be dropped before the header is read, and the three bytes E4 B8 AD become
  // the single unit U+4E2D.
  WriteHive("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\B]\r\n"
            "\"v\"=\"\xE4\xB8\xAD\"\r\n");
  EXPECT_EQ(QueryAll(u"B", u"v").data, zpc_test::Utf16Bytes(u"\u4E2D"));
}

TEST_F(RegistryTest, Regedit4StringsAreWidened) {
  // Under this header the string types hold single-byte text, so 25 41 25 00 is "%A%" and grows
  // from 4 bytes to 8 in UTF-16. Plain hex with the very same bytes is binary and must stay at 4.
  WriteHive(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Old]\r\n"
      "\"e\"=hex(2):25,41,25,00\r\n"
      "\"m\"=hex(7):61,00,62,63,00,00\r\n"
      "\"b\"=hex:25,41,25,00\r\n");
  EXPECT_EQ(QueryAll(u"Old", u"e").data, zpc_test::Utf16Bytes(u"%A%"));
  EXPECT_EQ(QueryAll(u"Old", u"m").data,
            zpc_test::Utf16Bytes(u"a") + zpc_test::Utf16Bytes(u"bc") + zpc_test::Utf16Bytes(u""));
  EXPECT_EQ(QueryAll(u"Old", u"b").data, Bytes({0x25, 0x41, 0x25, 0}));
}

// Inputs that have broken hive readers; each must read without a crash, and
// a key created afterwards must be readable.
TEST_F(RegistryTest, NastyHivesNeverCrash) {
  // The fixed seed gives the same input on every run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  std::string random_bytes(4096, '\0');
  for (char& c : random_bytes) c = static_cast<char>(rng());
  std::string random_text;
  const char* const pieces[] = {"[", "]", "\\", "\"", "=", "@", "-", "hex", "(", ")", ":", ",",
                                "dword:", "\r\n", "\n", "\r", "ff", " ", ";", "HKEY_LOCAL_MACHINE"};
  // The pieces are tokens of the format, so random joins get deeper into the parser than random
  // bytes do.
  for (int i = 0; i < 4000; ++i) random_text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
  const std::vector<std::string> inputs = {
      "",
      "\xEF\xBB\xBF",
      "\xFF\xFE",
      "\xFF\xFE\x41",
      std::string("\xFF\xFE\x00\xD8\x5B\x00", 6),  // a lone surrogate, then '['
      std::string("\xFF\xFE[\0]\0\r\0", 8),
      std::string("[HKEY_LOCAL_MACHINE\\K]\r\n\"a\"=\"x\0y\"\r\n", 30),
      "[",
      "[]",
      "[-]",
      "[-HKEY_LOCAL_MACHINE]",
      "[HKEY_LOCAL_MACHINE\\\\-x]\r\n\"v\"=dword:1",
      "[\\-x]\r\n\"v\"=dword:1\r\n[\\\\-HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=dword:1",
      "\"",
      "@",
      "@=",
      "[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=hex:\\",
      "[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=hex:01,\\\r\n\\\r\n\\\r\n",
      "[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=hex(ffffffff):" + std::string(100000, ','),
      "[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=hex(123456789):01",
      "[HKEY_LOCAL_MACHINE\\" + std::string(100000, 'a') + "]",
      "[HKEY_LOCAL_MACHINE" + std::string(50000, '\\') + "]",
      std::string(100000, '\n'),
      std::string(10000, '\0'),
      random_bytes,
      "\xFF\xFE" + random_bytes,
      random_text,
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    WriteHive(inputs[i]);
    std::unique_ptr<RegistryKey> key;
    // The result is ignored on purpose, because some inputs define K and others do not. What
    // matters is that the call returns.
    OpenRegistryKey(u"K", kKeyRead, &key);
    Read r = QueryAll(u"K", u"v");
    EXPECT_TRUE(r.result == kErrorSuccess || r.result == kErrorFileNotFound) << r.result;
    // Whatever was read renders to a hive that reads back the same.
    RegistryHive once;
    // The same bytes are parsed directly as well, because the count of unparsed lines decides
    // below which outcome the create must have.
    once.Parse(inputs[i].data(), inputs[i].size());

    // A hive with lines that do not parse is never rewritten (they would be
    // lost); any other takes a new key.
    bool created = false;
    const int32_t create = CreateRegistryKey(u"Fresh\\Key", kKeyRead | kKeyWrite, &key, &created);
    if (once.unparsed_lines() != 0) {
      EXPECT_EQ(create, kErrorRegistryIoFailed);
      // The file must match the input byte for byte, so even a harmless reformatting counts as a
      // failure here.
      EXPECT_EQ(zpc_test::ReadBytes(hive_), inputs[i]);
    } else {
      ASSERT_EQ(create, kErrorSuccess);
      EXPECT_TRUE(created);
      ASSERT_EQ(key->SetValue(u"x", kRegDword, "\x05\0\0\0", 4), kErrorSuccess);
      EXPECT_EQ(QueryAll(u"Fresh\\Key", u"x").data, Bytes({5, 0, 0, 0}));
    }
    // Rendering is compared with a second rendering and not with the input, which may hold
    // comments, deletions or odd spacing that a rendered hive need not repeat.
    const std::string rendered = once.Render();
    RegistryHive twice;
    twice.Parse(rendered.data(), rendered.size());
    EXPECT_EQ(twice.Render(), rendered);
  }
}

TEST(RegistryHiveTest, RenderedHivesReadBackTheSame) {
  // Random hives from fragments of the format, rendered and read again.
  std::mt19937 rng(777);
  // The list mixes deletions, names that differ only in case, odd-length data and a hex value long
  // enough to invite wrapping. The opening half of a continued value and its second half are
  // separate entries, so they may land together, apart or alone.
  const char* const lines[] = {
      "[HKEY_LOCAL_MACHINE\\A]", "[HKEY_LOCAL_MACHINE\\a\\B]", "[-HKEY_LOCAL_MACHINE\\A]",
      "[HKEY_CURRENT_USER\\X]", "@=\"d\"", "\"s\"=\"q\\\"\\\\\"", "\"S\"=-", "\"d\"=dword:ffffffff",
      "\"h\"=hex(1):41,00", "\"h2\"=hex(1):41,00,00,00", "\"h3\"=hex(1):0a,00,00,00",
      "\"x\"=hex(4):01,02", "\"q\"=hex(b):01,02,03,04,05,06,07,08", "\"n\"=hex(0):",
      "\"long\"=hex:" "00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff,00,11,22,33,44,55,66,77,"
      "88,99,aa,bb,cc,dd,ee,ff,00,11,22,33,44,55,66,77,88,99", "\"w\"=hex:01,\\", "  02",
      "\"\xC3\xA4\"=\"\xC3\x84\"", "REGEDIT4", "\"e\"=hex(2):41,00,00,00",
      "Windows Registry Editor Version 5.00"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // A round uses 0 to 39 lines, so the empty hive is among the possible cases.
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) {
      text += lines[rng() % (sizeof lines / sizeof *lines)];
      text += "\r\n";
    }
    RegistryHive once;
    once.Parse(text.data(), text.size());
    const std::string rendered = once.Render();
    RegistryHive twice;
    twice.Parse(rendered.data(), rendered.size());
    ASSERT_EQ(twice.Render(), rendered) << text;
  }
}

TEST_F(RegistryTest, CreateRewritesTheHiveAtomicallyAndKeepsTheRest) {
  WriteHive(std::string(kAllTypesHive) + "[HKEY_CURRENT_USER\\Other]\r\n\"u\"=\"user\"\r\n");
  std::ifstream before;  // the old file, held open where a save may replace it then
  // The stream is opened before the save, because its purpose is to hold on to the file that the
  // save replaces. Where an open file cannot be replaced, holding it would make the create fail.
  if (zpc_test::platform_facts::kSavesReplaceOpenFiles) {
    before.open(hive_, std::ios::binary);
    ASSERT_TRUE(before.good());
  }

  std::unique_ptr<RegistryKey> key;
  bool created = false;
  ASSERT_EQ(CreateRegistryKey(u"Software\\Tarvel\\antivirus\\sysopt", kKeyRead | kKeyWrite, &key,
                              &created),
            kErrorSuccess);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(created);

  const std::string after = ReadBytes(hive_);
  EXPECT_EQ(after.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);  // no BOM
  // The new header has the spelling passed to create, even though the parents already stand in the
  // file in another case.
  EXPECT_NE(after.find("\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarvel\\antivirus\\sysopt]\r\n"),
            std::string::npos);
  // Nothing in this test touches the other root, so it must come through the rewrite unchanged,
  // value included.
  EXPECT_NE(after.find("\r\n[HKEY_CURRENT_USER\\Other]\r\n\"u\"=\"user\"\r\n"), std::string::npos);
  // Both directions are checked, since a lone LF and a lone CR would each break the format's line
  // ends.
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == '\n') {
      ASSERT_TRUE(i > 0 && after[i - 1] == '\r') << "bare LF at " << i;
    }
    if (after[i] == '\r') {
      ASSERT_TRUE(i + 1 < after.size() && after[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  ExpectAllTypes(u"SOFTWARE\\Tarvel\\Antivirus");

  if (zpc_test::platform_facts::kSavesReplaceOpenFiles) {
    // Replaced by rename, not rewritten in place: the open stream still
    // reads the old file whole, and no temporary file is left behind.
    std::stringstream old;
    old << before.rdbuf();
    EXPECT_EQ(old.str().rfind(kAllTypesHive, 0), 0u);
  }
  // The lock file stays after the save. Any other name in the folder would be a leftover
  // temporary.
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"hklm.reg", "hklm.reg.lock"}));

  // Creating it again opens it and leaves the hive alone.
  ASSERT_EQ(CreateRegistryKey(u"SOFTWARE\\TARVEL\\ANTIVIRUS\\SYSOPT", kKeyRead | kKeyWrite, &key,
                              &created),
            kErrorSuccess);
  EXPECT_FALSE(created);
  EXPECT_EQ(ReadBytes(hive_), after);
  // So does creating a parent that exists only through its child.
  ASSERT_EQ(CreateRegistryKey(u"Software\\Tarvel", kKeyRead | kKeyWrite, &key, &created),
            kErrorSuccess);
  EXPECT_FALSE(created);
  EXPECT_EQ(ReadBytes(hive_), after);
}

TEST_F(RegistryTest, CreateMakesTheHiveWhenMissing) {
  std::unique_ptr<RegistryKey> key;
  bool created = false;
  ASSERT_EQ(CreateRegistryKey(u"A\\B", kKeyRead | kKeyWrite, &key, &created), kErrorSuccess);
  EXPECT_TRUE(created);
  // Only the deepest key gets a header. A is implied by A\B, and the open below confirms that it
  // exists all the same.
  EXPECT_EQ(ReadBytes(hive_),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A\\B]\r\n");
  EXPECT_EQ(OpenRegistryKey(u"A", kKeyRead, &key), kErrorSuccess);
}

TEST_F(RegistryTest, CreateRejectsPathsTheHiveCannotHold) {
  std::unique_ptr<RegistryKey> key;
  // A line break or a zero in a name would break the line-based file. The explicit length 3 is
  // needed because the literal would otherwise end at its embedded zero, leaving the valid name A.
  for (const std::u16string& bad : {std::u16string(u"A\nB"), std::u16string(u"A\rB"),
                                    std::u16string(u"A\0B", 3)}) {
    EXPECT_EQ(CreateRegistryKey(bad, kKeyRead | kKeyWrite, &key, nullptr), kErrorInvalidParameter);
    EXPECT_EQ(key, nullptr);
  }
  // The rejection has to come before any write, so no hive file may appear.
  EXPECT_FALSE(zpc_test::Exists(hive_));
}

TEST_F(RegistryTest, SetValuesOfEveryKindReadBack) {
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(CreateRegistryKey(u"SOFTWARE\\Set", kKeyRead | kKeyWrite, &key, nullptr),
            kErrorSuccess);
  // Several entries do not fit their type: an unterminated string, three bytes as UTF-16, a
  // one-byte dword, a lone surrogate. They must come back byte for byte with the type unchanged,
  // so the writer cannot simply print each one in its type's usual notation.
  const std::vector<TypedValue> values = {
      {"sz", kRegSz, zpc_test::Utf16Bytes(u"C:\\x \"y\" \u4E2D")},
      {"", kRegSz, zpc_test::Utf16Bytes(u"default")},
      {"no terminator", kRegSz, zpc_test::Utf16Bytes(u"abc", false)},
      {"line break", kRegSz, zpc_test::Utf16Bytes(u"a\r\nb")},
      {"inner zero", kRegSz, zpc_test::Utf16Bytes(std::u16string(u"a\0b", 3))},
      {"lone surrogate", kRegSz,
       zpc_test::Utf16Bytes(std::u16string(1, static_cast<char16_t>(0xD800)))},
      {"odd", kRegSz, "abc"},
      {"dword", kRegDword, Bytes({0xff, 0xfe, 0xfd, 0xfc})},
      {"short dword", kRegDword, Bytes({1})},
      {"expand", kRegExpandSz, zpc_test::Utf16Bytes(u"%TEMP%\\x")},
      {"multi", kRegMultiSz, zpc_test::Utf16Bytes(u"a") + zpc_test::Utf16Bytes(u"")},
      {"qword", kRegQword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"binary", kRegBinary, std::string(200, '\x5a')},
      {"none", kRegNone, ""},
      {"big type", 0xFFFFFFFF, Bytes({9})},
      {"back\\slash \"quote\"", kRegDword, Bytes({1, 0, 0, 0})},
  };
  // All values are written before the first is read, so every save also has to preserve those made
  // earlier.
  for (const TypedValue& v : values)
    ASSERT_EQ(key->SetValue(U(v.name), v.type, v.data.data(), static_cast<uint32_t>(v.data.size())),
              kErrorSuccess)
        << v.name;
  for (const TypedValue& v : values) {
    SCOPED_TRACE(v.name);
    const Read r = QueryAll(u"software\\set", U(v.name));
    ASSERT_EQ(r.result, kErrorSuccess);
    EXPECT_EQ(r.type, v.type);
    EXPECT_EQ(r.data, v.data);
  }
  // Replacing a value keeps one line of it.
  ASSERT_EQ(key->SetValue(u"DWORD", kRegDword, "\x07\0\0\0", 4), kErrorSuccess);
  EXPECT_EQ(QueryAll(u"software\\set", u"dword").data, Bytes({7, 0, 0, 0}));
  const std::string text = ReadBytes(hive_);
  // The opening quote in the pattern keeps "short dword" from matching, and equal first and last
  // positions rule out a second line with this spelling.
  EXPECT_EQ(text.find("\"dword\"="), text.rfind("\"dword\"="));
  // Names obey the same line-break rule as key paths. Null data with a length of 3 is refused as
  // well, since there is nothing to copy from.
  EXPECT_EQ(key->SetValue(u"a\nb", kRegDword, "\0\0\0\0", 4), kErrorInvalidParameter);
  EXPECT_EQ(key->SetValue(u"n", kRegBinary, nullptr, 3), kErrorInvalidParameter);
}

TEST_F(RegistryTest, WriteAccessNeedsAWritableHive) {
  WriteHive("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=dword:00000001\r\n");
  const std::string original = ReadBytes(hive_);
  // Both objects are held by pointer so that the fault can be lifted partway through the test. The
  // installer is declared second and so is destroyed before the environment it refers to.
  auto denied = std::make_unique<FaultInjectingEnv>();
  denied->Inject(FaultInjectingEnv::Call::kHiveWritable, {});
  auto installed = std::make_unique<ScopedEnv>(denied.get());
  std::unique_ptr<RegistryKey> key;
  // The 32-bit view flag is not a request to write, so the open succeeds, but a later SetValue
  // through this key still fails.
  EXPECT_EQ(OpenRegistryKey(u"K", kKeyRead | kKeyWow64_32Key, &key), kErrorSuccess);
  EXPECT_EQ(key->SetValue(u"v", kRegDword, "\x02\0\0\0", 4), kErrorAccessDenied);
  // The set-value or create-subkey bit alone is enough to count as write access. The refusal comes
  // at open time, before the caller has tried to write.
  for (uint32_t access : {kKeyWrite, kKeyRead | kKeyWrite, 0x0001u | kKeySetValue | kKeyCreateSubKey,
                          kKeySetValue, kKeyCreateSubKey, 0xF003Fu /* all access */}) {
    EXPECT_EQ(OpenRegistryKey(u"K", access, &key), kErrorAccessDenied) << access;
    EXPECT_EQ(key, nullptr);
  }
  // A missing key is missing, whatever the access.
  EXPECT_EQ(OpenRegistryKey(u"Nope", kKeyRead | kKeyWrite, &key), kErrorFileNotFound);
  // It starts as true so that the false expected below proves the call wrote to it.
  bool created = true;
  // Read access is all that is asked for, but making a key changes the file, so it is refused; K,
  // which exists, can be had this way further down.
  EXPECT_EQ(CreateRegistryKey(u"New", kKeyRead, &key, &created), kErrorAccessDenied);
  EXPECT_FALSE(created);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(CreateRegistryKey(u"K", kKeyRead | kKeyWrite, &key, &created), kErrorAccessDenied);
  // An existing key opened for reading through create is fine.
  EXPECT_EQ(CreateRegistryKey(u"K", kKeyRead, &key, &created), kErrorSuccess);
  EXPECT_FALSE(created);
  EXPECT_EQ(ReadBytes(hive_), original);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"hklm.reg"});  // not even a lock file

  // With the fault gone, the same open and write succeed, which shows that the refusals came from
  // the injected answer and not from the hive.
  installed.reset();
  EXPECT_EQ(OpenRegistryKey(u"K", kKeyRead | kKeyWrite, &key), kErrorSuccess);
  EXPECT_EQ(key->SetValue(u"v", kRegDword, "\x02\0\0\0", 4), kErrorSuccess);
  EXPECT_EQ(QueryAll(u"K", u"v").data, Bytes({2, 0, 0, 0}));
}

TEST_F(RegistryTest, ReadOnlyHiveDeniesWriteAccess) {
  WriteHive("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n");
  fs::permissions(hive_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A user such as root is not bound by file modes, and the refusals below could not happen. The
  // mode is restored before skipping so that cleanup does not meet a read-only file.
  if (std::FILE* f = std::fopen(hive_.c_str(), "r+")) {
    std::fclose(f);
    fs::permissions(hive_, fs::perms::owner_all);
    GTEST_SKIP() << "this user writes read-only files (root)";
  }
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(OpenRegistryKey(u"K", kKeyRead, &key), kErrorSuccess);
  EXPECT_EQ(OpenRegistryKey(u"K", kKeyRead | kKeyWrite, &key), kErrorAccessDenied);
  EXPECT_EQ(CreateRegistryKey(u"K\\Sub", kKeyRead | kKeyWrite, &key, nullptr), kErrorAccessDenied);
  fs::permissions(hive_, fs::perms::owner_all);

  // A writable hive in a folder that is not: the rewrite could not rename
  // over it, so it is not writable either.
  const std::string locked = dir_.Join("locked/hklm.reg");
  WriteBytes(locked, "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\K]\r\n");
  // Read and search permission let the hive be opened, while the missing write permission stops
  // any new entry or rename in the folder.
  fs::permissions(dir_.Join("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  hive_var_.Set(locked.c_str());
  EXPECT_EQ(OpenRegistryKey(u"K", kKeyRead, &key), kErrorSuccess);
  EXPECT_EQ(OpenRegistryKey(u"K", kKeyRead | kKeyWrite, &key), kErrorAccessDenied);
  EXPECT_EQ(CreateRegistryKey(u"New", kKeyRead, &key, nullptr), kErrorAccessDenied);
  // Write permission is given back so that the temporary folder can be removed.
  fs::permissions(dir_.Join("locked"), fs::perms::owner_all);
}

TEST_F(RegistryTest, FailedWritesLeaveTheHiveAsItWas) {
  WriteHive(kAllTypesHive);
  FaultInjectingEnv env;
  ScopedEnv installed(&env);
  // The fault strikes at the final write, after the access check and the read have passed. The
  // caller must then see no key, and created must be false although it started as true.
  env.Inject(FaultInjectingEnv::Call::kWriteFileAtomic, {});
  std::unique_ptr<RegistryKey> key;
  bool created = true;
  EXPECT_EQ(CreateRegistryKey(u"New", kKeyRead | kKeyWrite, &key, &created),
            kErrorRegistryIoFailed);
  EXPECT_FALSE(created);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(ReadBytes(hive_), kAllTypesHive);
}

TEST_F(RegistryTest, UnreadableHiveReadsEmptyAndIsNeverWrittenOver) {
  WriteHive(kAllTypesHive);
  {
    // The inner scope removes the fault before the file is compared below.
    FaultInjectingEnv env;
    ScopedEnv installed(&env);
    env.Inject(FaultInjectingEnv::Call::kReadFile, {});
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(OpenRegistryKey(u"SOFTWARE\\Tarvel\\Antivirus", kKeyRead, &key), kErrorFileNotFound);
    // A hive that cannot be read must not be taken for a missing one. Create would otherwise start
    // from an empty registry and save that over the real contents, so the count of zero writes
    // matters as much as the error.
    EXPECT_EQ(CreateRegistryKey(u"New", kKeyRead | kKeyWrite, &key, nullptr),
              kErrorRegistryIoFailed);
    EXPECT_EQ(env.Calls(FaultInjectingEnv::Call::kWriteFileAtomic), 0);
  }
  EXPECT_EQ(ReadBytes(hive_), kAllTypesHive);
}

TEST_F(RegistryTest, OversizedHiveReadsEmptyAndIsNeverWrittenOver) {
  std::string big = kAllTypesHive;
  // The padding is one long comment line, which the parser accepts, so the refusal comes from the
  // size alone. Appending the full limit to existing text puts the file over it by the length of
  // kAllTypesHive.
  big.append(kMaxHiveBytes, ';');
  WriteHive(big);
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(OpenRegistryKey(u"SOFTWARE\\Tarvel\\Antivirus", kKeyRead, &key), kErrorFileNotFound);
  EXPECT_EQ(CreateRegistryKey(u"New", kKeyRead | kKeyWrite, &key, nullptr), kErrorRegistryIoFailed);
  EXPECT_EQ(ReadBytes(hive_).size(), big.size());
}

// Together the children make 100 keys with one value each, which means 200 saves of the same file.
constexpr int kRaceChildren = 4;
constexpr int kRaceKeysEach = 25;

// The exit code tells the parent which step ran out of its 40 tries: 1 for creating the key, 2 for
// setting its value. Each child works under its own P key, so no two write the same path.
ZPC_CHILD(registry_create_keys) {
  const std::string who = args.at(0);
  for (int i = 0; i < kRaceKeysEach; ++i) {
    std::unique_ptr<RegistryKey> key;
    const std::u16string path = U("SOFTWARE\\Race\\P" + who + "\\K" + std::to_string(i));
    // The hive's lock is waited for only so long; under this much contention
    // a write may fail whole, and is tried again.
    int32_t created = -1, set = -1;
    for (int attempt = 0; attempt < 40 && created != kErrorSuccess; ++attempt)
      created = CreateRegistryKey(path, kKeyRead | kKeyWrite, &key, nullptr);
    if (created != kErrorSuccess) return 1;
    const uint32_t v = static_cast<uint32_t>(i);
    for (int attempt = 0; attempt < 40 && set != kErrorSuccess; ++attempt)
      set = key->SetValue(u"i", kRegDword, &v, 4);
    if (set != kErrorSuccess) return 2;
  }
  return 0;
}

TEST_F(RegistryTest, ProcessesCreatingKeysAtOnceKeepEachOthersKeys) {
  WriteHive("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\Base]\r\n@=\"b\"\r\n");
  std::vector<ChildProcess> children;
  // All children are started before any is waited for, so that their writes overlap. The hive path
  // is passed to each through its environment.
  for (int c = 0; c < kRaceChildren; ++c)
    children.push_back(zpc_test::StartChild("registry_create_keys", {std::to_string(c)},
                                            {{"ZPOPCTRL_HKLM", hive_}}));
  for (ChildProcess child : children) EXPECT_EQ(WaitProcess(child), 0);
  for (int c = 0; c < kRaceChildren; ++c) {
    for (int i = 0; i < kRaceKeysEach; ++i) {
      const Read r =
          QueryAll(U("SOFTWARE\\Race\\P" + std::to_string(c) + "\\K" + std::to_string(i)), u"i");
      ASSERT_EQ(r.result, kErrorSuccess) << c << " " << i;
      // Each save rewrites the whole file, so a process that saved an outdated copy would erase
      // keys made by another. Such a loss shows up here as a missing value.
      EXPECT_EQ(r.data, Bytes({i, 0, 0, 0}));
    }
  }
  EXPECT_EQ(QueryAll(u"Base", u"").data, zpc_test::Utf16Bytes(u"b"));
}

TEST_F(RegistryTest, ThreadsQueryWhileAnotherWrites) {
  std::unique_ptr<RegistryKey> writer;
  ASSERT_EQ(CreateRegistryKey(u"T", kKeyRead | kKeyWrite, &writer, nullptr), kErrorSuccess);
  const uint32_t zero = 0;
  // The value exists before any reader starts, so a failed query is an error and not a matter of
  // timing. The fatal checks also come before the threads, since leaving the test with unjoined
  // threads would end the process.
  ASSERT_EQ(writer->SetValue(u"n", kRegDword, &zero, 4), kErrorSuccess);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      std::unique_ptr<RegistryKey> key;
      if (OpenRegistryKey(u"T", kKeyRead, &key) != kErrorSuccess) {
        ++bad;
        return;
      }
      uint32_t last = 0;
      while (!done) {
        uint32_t v = 0;
        uint32_t size = 4;
        uint32_t type = 0;
        // The writer only counts upward, so a value below the last one seen means that a reader
        // was handed an older hive.
        if (key->QueryValue(u"n", &type, &v, &size) != kErrorSuccess || type != kRegDword ||
            size != 4 || v < last)
          ++bad;
        last = v;
        // Readers that never let go of the hive would starve the writer on
        // Windows under Wine, which cannot replace a file that is open: a
        // read there takes about a millisecond, and longer on a loaded
        // machine, so four readers a millisecond apart left it free for a
        // few percent of the time, and some writes found it never free.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  // A write may fail whole while readers hold the hive open (Windows before
  // POSIX rename semantics, and Wine, will not replace an open file); the
  // writer then tries again, as a host would.
  int failed_writes = 0;
  for (uint32_t i = 1; i <= 50; ++i) {
    int tries = 0;
    // The counter rises only on failure. A write that succeeds on its 100th attempt leaves tries
    // at 99, so 100 means that every attempt failed.
    while (writer->SetValue(u"n", kRegDword, &i, 4) != kErrorSuccess && ++tries < 100) {
    }
    if (tries == 100) ++failed_writes;
  }
  // The flag is set only after the last write, and the threads are joined before bad is read, so
  // the count is final.
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(failed_writes, 0);
}

}  // namespace
