// The fixture of the decision log's tests: a host folder whose log is
// switched on, on every platform and on POSIX alone.
#ifndef ZPOPCTRL_TESTS_DECISION_LOG_FIXTURE_H_
#define ZPOPCTRL_TESTS_DECISION_LOG_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "diag/decision_log_testing.h"
#include "diag/log_format.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "test_support.h"

namespace zpc_test {

// The log file in a temporary host folder.
class DecisionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    popCtrl::ResetDecisionLogForTesting();
    popCtrl::SetLogEnabledForTesting(true);
  }
  void TearDown() override { popCtrl::ResetDecisionLogForTesting(); }

  std::string LogPath() const { return host_.dir().Join("popcontrol.log"); }

  // The prefix that a line written now on this thread gets.
  std::string Prefix() {
    popCtrl::platform::CalendarTime now;
    EXPECT_TRUE(popCtrl::platform::ToLocalCalendar(host_.env().NowSeconds(), &now));
    return popCtrl::FormatLinePrefix(now, popCtrl::platform::CurrentThreadId());
  }

  zpc_test::HostFixture host_;
};

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_DECISION_LOG_FIXTURE_H_
