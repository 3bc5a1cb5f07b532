// The decision log where POSIX has mechanisms of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decision_log_fixture.h"
#include "diag/decision_log.h"
#include "test_support.h"

namespace {

using popCtrl::LogLine;
using zpc_test::DecisionLogTest;
using zpc_test::ReadBytes;
using zpc_test::WriteBytes;

TEST_F(DecisionLogTest, SymlinkAtLogPathIsNotFollowed) {
  const std::string target = host_.dir().Join("elsewhere.txt");
  WriteBytes(target, "keep");
  std::filesystem::create_symlink(target, LogPath());
  LogLine().WriteText(u"redirected?");
  // Had the log opened through the link, the separator and the line would now follow "keep" in the
  // target. The temporary LogLine has already ended, so nothing is still waiting to be written.
  EXPECT_EQ(ReadBytes(target), "keep");
}

}  // namespace
