// The event manager where POSIX has mechanisms of its own: the guard of an
// event's file.
#include "store/pop_event_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "pop_fixture.h"
#include "test_support.h"

namespace {

using popCtrl::PopEventManager;
using zpc_test::U;
namespace pf = popCtrl::platform;

// A host folder for the event record and a private session folder.
class PopEventManagerPosixTest : public ::testing::Test {
 protected:
  zpc_test::SessionDir session_;
  zpc_test::HostFixture host_;
  zpc_test::TempDir scratch_;  // ready and stop files of the children
};

// args: event name, ready file, stop file.
ZPC_CHILD(GuardHolder) {
  if (!pf::HoldNamedEventGuardForTesting(U(args.at(0)))) return 1;
  zpc_test::WriteBytes(args.at(1), "ready");
  return zpc_test::WaitForFile(args.at(2), 120000) ? 0 : 2;
}

// A process stopped in the middle of a create or close of the event holds
// its guard; the check of the category must still answer at once.
TEST_F(PopEventManagerPosixTest, CheckNeverWaitsForAProcessStoppedOnTheEvent) {
  PopEventManager announcer;
  ASSERT_TRUE(announcer.SignalCategoryEvent(6));
  const std::string ready = scratch_.Join("ready"), stop = scratch_.Join("stop");
  pf::ChildProcess guard = zpc_test::StartChild(
      "GuardHolder", {zpc_test::N(PopEventManager::FormatEventName(6)), ready, stop});
  ASSERT_TRUE(zpc_test::WaitForFile(ready));
  PopEventManager checker;
  const int64_t start = zpc_test::MonotonicMs();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(checker.IsEventSet(6));
  EXPECT_FALSE(checker.IsEventSet(16));
  EXPECT_LT(zpc_test::MonotonicMs() - start, static_cast<int64_t>(pf::kLockWaitMilliseconds))
      << "21 checks took no lock";
  zpc_test::WriteBytes(stop, "stop");
  EXPECT_EQ(pf::WaitProcess(guard), 0);
}

}  // namespace
