// The README's commands: each build step says what it does, and a failing
// one shows its output and how to run it again.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "test_support.h"

namespace {

TEST(ScriptsTest, FailedStepPrintsItsOutputAndTheCommandToRerun) {
  zpc_test::TempDir dir;
  const std::string out = dir.Join("out");
  auto step = [&](const std::string& command) {
    const std::string script = "ZPC_ROOT=" ZPC_SOURCE_DIR "; . \"$ZPC_ROOT/scripts/common.sh\"; " +
                               command + " >" + out + " 2>&1";
    return popCtrl::platform::WaitProcess(
        popCtrl::platform::StartProcess({"/bin/bash", "-c", script}));
  };
  EXPECT_EQ(step("zpc_step 'build it' sh -c 'echo compiling; echo bad line >&2; exit 3'"), 3);
  const std::string failed = zpc_test::ReadBytes(out);
  for (const char* part : {"-- build it\n", "FAILED (3): build it", "compiling\n", "bad line\n",
                           "to run it again: sh -c echo\\ compiling"}) {
    EXPECT_NE(failed.find(part), std::string::npos) << part << " in:\n" << failed;
  }
  EXPECT_EQ(step("zpc_step 'build it' sh -c 'echo compiling'"), 0);
  EXPECT_EQ(zpc_test::ReadBytes(out), "-- build it\n") << "a step that works stays quiet";
}

}  // namespace
