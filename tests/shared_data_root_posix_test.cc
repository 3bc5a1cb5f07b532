// One data root shared by two users of one group, as an administrator sets
// it up: the users' umask 002, and a group-owned folder. Real processes
// running as the two users (made by a root test run; skipped otherwise).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/pop_control.h"
#include "platform/testing.h"
#include "pop_fixture.h"
#include "store/data_paths.h"
#include "store/show_records.h"
#include "test_support.h"

namespace {

using namespace popCtrl;
namespace fs = std::filesystem;
namespace pf = popCtrl::platform;

// Ids that no account of the machine needs to have: the kernel checks the
// numbers alone. Each user's primary group is its own, as useradd makes it.
constexpr uint32_t kGroup = 61000;
constexpr uint32_t kUserA = 61001;
constexpr uint32_t kUserB = 61002;
constexpr int kShows = 20;  // per user and day
constexpr int64_t kDay = 86400;

// args: uid, data root, clock (seconds). As that user, with umask 002 and
// the group as a supplementary one: kShows shows and disappearances; every
// call must succeed and nothing may be noticed.
ZPC_CHILD(group_member_shows) {
  const uint32_t uid = static_cast<uint32_t>(std::stoul(args.at(0)));
  if (!pf::SetUmaskForTesting(002) || !pf::BecomeUserForTesting(uid, uid, {kGroup})) return 77;
  zpc_test::HostFixture host;    // a host folder of the user's own
  zpc_test::SessionDir session;  // and the user's own events
  host.env().SetNow(std::stoll(args.at(2)));
  host.env().SetVariable("ZPOPCTRL_DATA_ROOT", zpc_test::U(args.at(1)));
  ResetDataRoot();
  zpc_test::NoticeRecorder notices;
  IPopControl2* pop = zpc_test::NewPopControl();
  int failed = 0;
  for (int i = 0; i < kShows; ++i) {
    failed += pop->SetPopShowed(9, ZPC_TEXT("Shared")) != 1;
    failed += pop->SetPopDisappeared(0, 9, ZPC_TEXT("Shared")) != 1;
  }
  pop->Release();
  for (const std::string& line : notices.notices()) std::fprintf(stderr, "%s\n", line.c_str());
  return failed == 0 && notices.notices().empty() ? 0 : 1;
}

uint32_t Group(const std::string& path) {
  pf::FileOwner owner;
  EXPECT_TRUE(pf::GetFileOwnerForTesting(zpc_test::U(path), &owner)) << path;
  return owner.gid;
}

// A folder or file of the administrator's: root's, of the group, this mode.
void MakeShared(const std::string& path, fs::perms mode, bool folder) {
  if (folder) {
    fs::create_directory(path);
  } else {
    zpc_test::WriteBytes(path, "");
  }
  ASSERT_TRUE(pf::SetFileOwnerForTesting(zpc_test::U(path), {0, kGroup})) << path;
  fs::permissions(path, mode, fs::perm_options::replace);
}

TEST(SharedDataRootTest, TwoUsersOfAGroupKeepCountingAcrossANewDay) {
  if (!pf::IsSuperUserForTesting())
    GTEST_SKIP() << "needs root, to run processes as two users of one group";
  const auto group_folder = static_cast<fs::perms>(0775);
  const auto group_file = static_cast<fs::perms>(0664);
  const auto setgid = static_cast<fs::perms>(02000);
  struct Case {
    const char* what;
    bool setgid_folder;    // else a plain group folder
    bool made_beforehand;  // the record folders and files, by the administrator
    bool together;         // the two users at once, else one after the other
    int days;
  };
  const Case cases[] = {
      {"a setgid folder; the module makes every folder and file", true, false, true, 2},
      // Each rewrite makes a new file of the writer's, whose group would be
      // the writer's own: it must stay the group of the file it replaces.
      {"a plain group folder; files made beforehand", false, true, false, 1},
  };
  zpc_test::TempDir base;
  fs::permissions(base.path(), static_cast<fs::perms>(0755), fs::perm_options::replace);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = base.Join(c.setgid_folder ? "setgid" : "plain");
    MakeShared(root, group_folder | (c.setgid_folder ? setgid : fs::perms::none), true);
    const std::string rec = root + "/data/popctrl/rec";
    const std::string day_file = rec + "/pcrec/20240620";
    if (c.made_beforehand) {
      for (const std::string& folder :
           {root + "/data", root + "/data/popctrl", rec, rec + "/pcrec"})
        MakeShared(folder, group_folder, true);
      MakeShared(day_file, group_file, false);
      MakeShared(rec + "/pcevt.dat", group_file, false);
    }
    for (int day = 0; day < c.days; ++day) {
      SCOPED_TRACE("day " + std::to_string(day));
      const std::string now = std::to_string(zpc_test::kPopNow + day * kDay);
      if (c.together) {
        std::vector<pf::ChildProcess> users;
        for (uint32_t uid : {kUserA, kUserB})
          users.push_back(
              zpc_test::StartChild("group_member_shows", {std::to_string(uid), root, now}));
        for (auto& user : users) EXPECT_EQ(pf::WaitProcess(user), 0);
      } else {
        // A, then B over A's files, then A over B's.
        for (uint32_t uid : {kUserA, kUserB, kUserA})
          EXPECT_EQ(zpc_test::RunChild("group_member_shows", {std::to_string(uid), root, now}), 0)
              << uid;
      }
      const std::string day_path = rec + "/pcrec/" + (day == 0 ? "20240620" : "20240621");
      ZIniEncrypt records;
      ASSERT_TRUE(records.Load(zpc_test::U(day_path), 0));
      EXPECT_EQ(records.GetInt(u"com", u"c", 0), kShows * (c.together ? 2 : 3));
      for (const std::string& file :
           {day_path, day_path + ".lock", rec + "/pcevt.dat", rec + "/pcevt.dat.lock"}) {
        EXPECT_EQ(zpc_test::OctalMode(file), "0664") << file;
        EXPECT_EQ(Group(file), kGroup) << file;
      }
    }
    if (!c.made_beforehand) {
      for (const std::string& folder : {root + "/data", rec, rec + "/pcrec"}) {
        EXPECT_EQ(zpc_test::OctalMode(folder), "2775") << folder;
        EXPECT_EQ(Group(folder), kGroup) << folder;
      }
    }
  }
}

}  // namespace
