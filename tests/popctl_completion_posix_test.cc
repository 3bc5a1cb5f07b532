// popctl's bash completion, sourced into a real bash and asked as bash asks
// it: the words it offers come from the help of the popctl it completes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class PopctlCompletionTest : public ::testing::Test {
 protected:
  // What the completion offers for line, the cursor at its end; the words
  // joined by one space.
  std::string Complete(const std::string& line) {
    const std::string script =
        "cd \"$2\" && . \"$1\" && read -ra COMP_WORDS <<<\"$3\" && "
        "case \"$3\" in *' ') COMP_WORDS+=('') ;; esac && "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _popctl && echo \"${COMPREPLY[*]}\"";
    const char* path = std::getenv("PATH");
    const std::string popctl_folder = fs::path(ZPC_POPCTL_PATH).parent_path().string();
    const int code = popCtrl::platform::WaitProcess(popCtrl::platform::StartProcess(
        {"/bin/bash", "-c", script, "bash", ZPC_SOURCE_DIR "/tools/popctl/popctl.bash",
         folder_.path(), line},
        {{"PATH", popctl_folder + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
         {"ZPOPCTRL_DATA_ROOT", folder_.path()}},
        {out_.Join("out"), out_.Join("err")}));
    EXPECT_EQ(code, 0) << zpc_test::ReadBytes(out_.Join("err"));
    std::string words = zpc_test::ReadBytes(out_.Join("out"));
    if (!words.empty() && words.back() == '\n') words.pop_back();
    return words;
  }

  zpc_test::TempDir folder_;  // the current folder, with files to complete
  zpc_test::TempDir out_;
};

TEST_F(PopctlCompletionTest, OffersTheCommandsAndOptionsOfPopctlsHelp) {
  zpc_test::WriteBytes(folder_.Join("week.html"), "");
  zpc_test::WriteBytes(folder_.Join("list.xml"), "");
  const struct {
    const char* line;
    const char* words;
  } cases[] = {
      {"popctl ",
       "info can-show can-show-ex show explain records events policy quality whitelist report"},
      {"popctl re", "records report"},
      {"popctl --v", "--version"},
      {"popctl report --", "--help --days --until --html"},
      {"popctl report --html we", "week.html"},
      {"popctl report --days ", ""},                              // a number: nothing to offer
      {"popctl report --days 7 --u", "--until"},                  // past an option's value
      {"popctl show 3 Welcome --", "--help --for --vc --force"},  // past the positionals
      {"popctl policy ", "check"},
      {"popctl whitelist ", "pack unpack"},
      {"popctl whitelist pack l", "list.xml"},
      {"popctl can-show ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Complete(c.line), c.words);
  }
  EXPECT_FALSE(zpc_test::Exists(folder_.Join("data"))) << "completing ran a command";
}

}  // namespace
