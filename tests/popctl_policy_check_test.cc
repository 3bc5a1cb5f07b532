// popctl policy check, run as the tool itself on policy folders with known
// faults: each fault is reported at its file and line, the exit code says
// whether there were any, and the folder is left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// What a policy file is for a case: absent, a folder, or these bytes.
struct FileSetup {
  enum Kind { kMissing, kFolder, kBytes } kind = kMissing;
  std::string bytes;
};
FileSetup Missing() { return {}; }
FileSetup Folder() { return {FileSetup::kFolder, ""}; }
FileSetup Bytes(std::string bytes) { return {FileSetup::kBytes, std::move(bytes)}; }

// A line of output: it starts with where and holds phrase. A case lists
// every finding and every note; notes have "note:" in their phrase.
struct Expected {
  const char* where;  // "pcctrl.dat:3" or "pcctrl.dat" for the whole file
  const char* phrase;
};

struct CheckCase {
  const char* name;
  FileSetup categories;  // pcctrl.dat
  FileSetup pops;        // spctrl.dat
  int exit_code;
  std::vector<Expected> lines;
};

class PopctlPolicyCheckTest : public ::testing::Test {
 protected:
  std::string Cfg(const std::string& name) const {
    return root_.Join("data/popctrl/cfg/" + name);
  }
  void Put(const std::string& name, const FileSetup& setup) {
    if (setup.kind == FileSetup::kFolder) fs::create_directories(Cfg(name) + "/inside");
    if (setup.kind == FileSetup::kBytes) zpc_test::WriteBytes(Cfg(name), setup.bytes);
  }
  // Runs popctl on root_ as its data root; returns its exit code.
  int Popctl(const std::string& args) {
    return zpc_test::RunProgram(ZPC_POPCTL_PATH, args, out_.Join("out.txt"), out_.Join("err.txt"),
                                {{"ZPOPCTRL_DATA_ROOT", root_.path()}});
  }
  std::string Out() const { return zpc_test::ReadBytes(out_.Join("out.txt")); }
  std::vector<std::string> OutLines() const {
    std::vector<std::string> lines;
    const std::string out = Out();
    for (size_t pos = 0, end; pos < out.size(); pos = end + 1) {
      end = out.find('\n', pos);
      if (end == std::string::npos) end = out.size();
      lines.push_back(out.substr(pos, end - pos));
    }
    return lines;
  }
  // Every path below the root with its bytes ("<folder>" for folders).
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
      files[entry.path().string()] =
          entry.is_directory() ? "<folder>" : zpc_test::ReadBytes(entry.path().string());
    return files;
  }

  zpc_test::TempDir root_;  // the data root, which popctl must not change
  zpc_test::TempDir out_;   // popctl's output
};

TEST_F(PopctlPolicyCheckTest, ReportsEachFaultWhereItIs) {
  const CheckCase cases[] = {
      {"CommentLinesEndParsing",
       Bytes("[3]\r\nc=5\r\n; limits\r\ni=10\r\n[5]\r\ns=0\r\n"),
       Bytes("[com]\ns=1\n# all pops\n[Name]\ns=1\n"),
       1,
       {{"pcctrl.dat:3", "no comments; 3 lines after it (the rest of [3], section [5])"},
        {"spctrl.dat:3", "no comments; 2 lines after it (section [Name])"}}},
      {"ValuesThatReadOtherwise",
       Bytes("[3]\nc=abc\ns=off\ni=99999999999\nq=1\n[4]\nc=-1\n"),
       Bytes("[com]\nc=12abc\ni=1\n"),
       1,
       {{"pcctrl.dat:2", "reads as 0: every pop of category 3 is refused"},
        {"pcctrl.dat:3", "reads as 0: category 3 is switched off"},
        {"pcctrl.dat:4", "past 32 bits and reads as 2147483647"},
        {"pcctrl.dat:5", "unknown key q"},
        {"pcctrl.dat:7", "note: c=-1 reads as 4294967295"},
        {"spctrl.dat:2", "reads as 12"},
        {"spctrl.dat:3", "unknown key i"}}},
      {"DependenciesAndSectionNames",
       Bytes("[3]\nd=3|5|17\n[5]\nd=3||3\n[07]\ns=0\n[3]\nc=1\nc=2\n"),
       Missing(),
       1,
       {{"pcctrl.dat:2", "names category 3 itself"},
        {"pcctrl.dat:2", "names category 17, which has no section"},
        {"pcctrl.dat:2", "note: d=3|5|17: with checkhq on"},
        {"pcctrl.dat:4", "an empty piece reads as category 0"},
        {"pcctrl.dat:4", "note: d=3||3: with checkhq on"},
        {"pcctrl.dat:5", "[07] is never read: categories are looked up as [7]"},
        {"pcctrl.dat:7", "section [3] again (first at line 1)"},
        {"pcctrl.dat:9", "c is set again in [3] (first at line 8)"},
        {"spctrl.dat", "note: missing"}}},
      {"Utf16ReadsAsEmpty",
       Bytes("\xFF\xFE" + zpc_test::Utf16LeBytes(u"[3]\r\nc=0\r\n")),
       Missing(),
       1,
       {{"pcctrl.dat", "UTF-16 text (starts with FF FE)"}, {"spctrl.dat", "note: missing"}}},
      {"OversizedReadsAsEmpty",
       Bytes("[3]\nc=0\n" + std::string(2097152, ' ')),
       Bytes("[com]\ns=1\n"),
       1,
       {{"pcctrl.dat", "2097160 bytes, over the 2097152 the module reads"}}},
      {"BinaryContent",
       Bytes(std::string("[3]\nc=5\xFF\n") + '\0' + "\x01\x02[4]\nc=0\n"),
       Bytes("[com]\ns=1\n"),
       1,
       {{"pcctrl.dat:2", "not UTF-8"},
        {"pcctrl.dat:2", "reads as 5: the text after the number is ignored"},
        {"pcctrl.dat:3", "a zero byte"}}},
      {"FolderInsteadOfFile",
       Folder(),
       Bytes("[com]\ns=1\n"),
       1,
       {{"pcctrl.dat", "a folder, not a file"}}},
      // A Normal user passes the gate without the dependents being asked.
      {"DependentsDoNothingForNormalUsers",
       Bytes("[3]\nd=5\n[5]\ns=1\n"),
       Missing(),
       0,
       {{"pcctrl.dat:2",
         "note: d=5: with checkhq on (the default; [com] of spctrl.dat) the quality gate asks the "
         "dependent categories only for users it does not class Normal, so for most users they "
         "do nothing; checkhq=0 makes them count for everyone"},
        {"spctrl.dat", "note: missing"}}},
      {"CleanFiles",
       Bytes("\xEF\xBB\xBF[3]\r\ns=1\r\nc=5\r\ni=30\r\nd=5\r\n[5]\r\nS = -1\r\n"),
       Bytes("[com]\rs=1\rc=20\rcheckhq=0\r[Name]\ri=10\r"),
       0,
       {}},
      {"MissingFiles",
       Missing(),
       Missing(),
       0,
       {{"pcctrl.dat", "note: missing: all defaults apply"},
        {"spctrl.dat", "note: missing: all defaults apply"}}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_.Join("data"));
    fs::create_directories(Cfg(""));
    Put("pcctrl.dat", c.categories);
    Put("spctrl.dat", c.pops);
    const auto before = Snapshot();
    EXPECT_EQ(Popctl("policy check"), c.exit_code) << Out();
    EXPECT_EQ(Snapshot(), before);

    std::vector<std::string> findings, notes;
    for (const std::string& line : OutLines()) {
      if (line.find(".dat") == std::string::npos) continue;
      (line.find(": note: ") == std::string::npos ? findings : notes).push_back(line);
    }
    size_t expected_findings = 0, expected_notes = 0;
    for (const Expected& e : c.lines) {
      const std::string phrase = e.phrase;
      (phrase.rfind("note:", 0) == 0 ? expected_notes : expected_findings) += 1;
      bool found = false;
      for (const std::string& line : OutLines())
        found |= line.rfind(std::string(e.where) + ": ", 0) == 0 &&
                 line.find(phrase) != std::string::npos;
      EXPECT_TRUE(found) << e.where << ": " << phrase << "\n" << Out();
    }
    EXPECT_EQ(findings.size(), expected_findings) << Out();
    EXPECT_EQ(notes.size(), expected_notes) << Out();
  }
}

TEST_F(PopctlPolicyCheckTest, PolicyStillPrintsTheSettingsInForce) {
  zpc_test::WriteBytes(Cfg("pcctrl.dat"), "[3]\ns=1\nc=5\ni=30\nd=5|6\n");
  zpc_test::WriteBytes(Cfg("spctrl.dat"), "[Name]\nc=2\n");
  EXPECT_EQ(Popctl("policy 3 Name"), 0);
  EXPECT_NE(Out().find("category 3: s=1 c=5 i=30 d=5|6\npop Name: s=1 c=2 i=1\n"),
            std::string::npos)
      << Out();
  // Neither a category nor check, or both: usage errors.
  EXPECT_EQ(Popctl("policy"), 2);
  EXPECT_EQ(Popctl("policy 3 check"), 2);
  EXPECT_EQ(Out(), "");
}

}  // namespace
