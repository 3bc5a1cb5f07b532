// The fixture of the named-event tests, on every platform and on POSIX
// alone: a private session folder of their own. The children the tests
// start ("EventProbe", "EventHolder", ...) are in named_event_test.cc.
#ifndef ZPOPCTRL_TESTS_NAMED_EVENT_FIXTURE_H_
#define ZPOPCTRL_TESTS_NAMED_EVENT_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/named_event.h"
#include "test_support.h"

namespace zpc_test {

// A fresh private session folder for the test and the children it starts.
class NamedEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    UseDir(dir_.path());
  }

  void UseDir(const std::string& path) { session_var_.Set(path.c_str()); }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  int Probe(const std::string& name) { return RunChild("EventProbe", {name}); }

  // A create of an event that nobody holds starts it anew, not signalled.
  static void ExpectCreateStartsFresh(const std::string& name) {
    bool existed = true;
    popCtrl::platform::NamedEventHandle fresh =
        popCtrl::platform::CreateNamedEvent(U(name), &existed);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(popCtrl::platform::PollNamedEvent(fresh),
              popCtrl::platform::EventWait::kNotSignalled);
    popCtrl::platform::CloseNamedEvent(fresh);
  }

  TempDir dir_;
  TempDir scratch_;  // ready and go files of the children

 private:
  ScopedEnvVar session_var_{"ZPOPCTRL_SESSION_DIR", std::getenv("ZPOPCTRL_SESSION_DIR")};
};

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_NAMED_EVENT_FIXTURE_H_
