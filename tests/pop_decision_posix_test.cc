// The decision end to end where POSIX has mechanisms of its own: the
// session folder's rules.
#include <zpopctrl/popcontrol.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diag/decision_log_testing.h"
#include "pop_fixture.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/show_records.h"
#include "test_support.h"

namespace {

using namespace popCtrl;

constexpr int64_t kNow = zpc_test::kPopNow;  // 2024-06-20 12:00:00 UTC

using zpc_test::NewPopControl;

class PopDecisionPosixTest : public ::testing::Test {
 protected:
  zpc_test::SessionDir session_;  // private, for the named events
};

// A session folder that others could enter is made private and used; where
// no private folder can be had, events stay within the process. Either way
// every show is counted and the limits and intervals hold. Each case runs in
// a process of its own, as the notices come once per process.
// args: the expected start of the one notice line.
ZPC_CHILD(limits_hold_whatever_the_session_folder) {
  zpc_test::HostFixture host;
  host.env().SetNow(kNow);
  zpc_test::WriteBytes(zpc_test::N(GetPolicyPath()), "[7]\nc=1\n[8]\ni=5\n");
  SetLogEnabledForTesting(true);
  IPopControl2* pop = NewPopControl();
  int failed = 0;
  auto expect = [&failed](bool ok, int step) {
    if (!ok && failed == 0) failed = step;
  };
  expect(pop->SetPopShowed(7, ZPC_TEXT("P")) == 1, 1);
  expect(pop->CanShow(7, ZPC_TEXT("Q")) == 0, 2);  // its own announcement blocks it
  expect(pop->SetPopDisappeared(0, 7, ZPC_TEXT("P")) == 1, 3);
  host.env().Advance(120);
  expect(pop->CanShow(7, ZPC_TEXT("Q")) == 0, 4);  // the daily limit
  expect(pop->SetPopShowed(8, ZPC_TEXT("R")) == 1, 5);
  expect(pop->SetPopDisappeared(0, 8, ZPC_TEXT("R")) == 1, 6);
  host.env().Advance(60);
  expect(pop->CanShow(8, ZPC_TEXT("R")) == 0, 7);  // the interval
  pop->Release();
  ZIniEncrypt records;
  expect(records.Load(GetTodayRecordPath(), 0) && GetCategoryShowCount(records, 7) == 1, 8);
  int notices = 0;
  for (const std::string& line : zpc_test::DecisionLogLines(host.dir())) {
    if (line.rfind("[Environment]", 0) != 0) continue;
    ++notices;
    expect(line.rfind(args.at(0), 0) == 0, 9);
  }
  expect(notices == 1, 10);
  return failed;
}

TEST_F(PopDecisionPosixTest, SessionFolderProblemsNeverSwitchTheLimitsOff) {
  zpc_test::TempDir scratch;
  const std::string link = scratch.Join("link");
  std::filesystem::create_directory_symlink(session_.path(), link);
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::string folder;
    fs::perms mode;
    std::string notice;  // the start of the one notice line
  };
  const Case cases[] = {
      {"a folder made by plain mkdir", session_.path(),
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       "[Environment]:Session Folder Made Private! [folder]:" + session_.path()},
      {"no private folder", link, fs::perms::owner_all,
       "[Environment]:Events Are Process-Local! [folder]:" + link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(session_.path(), c.mode, fs::perm_options::replace);
    EXPECT_EQ(zpc_test::RunChild("limits_hold_whatever_the_session_folder", {c.notice},
                                 {{"ZPOPCTRL_SESSION_DIR", c.folder}}),
              0);
  }
  EXPECT_EQ(fs::status(session_.path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
