// popctl where POSIX has mechanisms of its own: a device that takes no
// output, and a session folder that is a symbolic link.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "popctl_fixture.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class PopctlPosixTest : public zpc_test::PopctlFixture {};

TEST_F(PopctlPosixTest, OutputThatCannotBeWrittenExits1) {
  zpc_test::WriteBytes(host_.Join("data/popctrl/rec/pcevt.dat"), "[evt]\r\n7=0\r\n");
  for (const char* args : {"policy 7", "events", "records --json", "--help", "--version"}) {
    SCOPED_TRACE(args);
    // The arguments go to StartProcess as a vector, so the string is split here at whitespace:
    // "records --json" becomes two entries after the program path. Quotes would not group words.
    std::vector<std::string> argv = {host_.Join(PopctlFile())};
    std::istringstream words(args);
    for (std::string word; words >> word;) argv.push_back(word);
    // Standard output goes to /dev/full, where each write fails with ENOSPC, while stderr goes to
    // an ordinary file that can be read back. Short output such as that of --version may sit in a
    // buffer until it is flushed, so the error can surface as late as the end of the run.
    const int code = popCtrl::platform::WaitProcess(popCtrl::platform::StartProcess(
        argv, {{"ZPOPCTRL_HKLM", HivePath()}, {"ZPOPCTRL_SESSION_DIR", SessionPath()}},
        {"/dev/full", out_.Join("err")}));
    EXPECT_EQ(code, 1);
    // Comparing the whole vector also rules out a second line on stderr.
    EXPECT_EQ(ErrLines(), std::vector<std::string>{"popctl: cannot write the output: " +
                                                   std::string(std::strerror(ENOSPC))});
  }
}

TEST_F(PopctlPosixTest, InfoIsDegradedWhenEventsStayWithinEachProcess) {
  const std::string link = session_.Join("link");
  // The link leads to the fixture's own session folder, so it is the link that gets refused, not
  // its target.
  fs::create_directory_symlink(SessionPath(), link);
  EXPECT_EQ(Popctl("info", {{"ZPOPCTRL_SESSION_DIR", link}}), 1);
  EXPECT_EQ(ErrLines(), std::vector<std::string>{
                            "popctl: degraded: session folder " + link +
                            " is not usable (a symbolic link or not a folder): events stay "
                            "within each process"});
}

}  // namespace
