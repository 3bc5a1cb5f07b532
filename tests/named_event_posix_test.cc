// Named events as files in the session folder (POSIX): the folder's rules,
// the files' names, fork, and the guard of an event's file.
#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "event_probe.h"
#include "named_event_fixture.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pf = popCtrl::platform;
using pf::EventWait;
using zpc_test::kProbeAbsent;
using zpc_test::kProbeSignalled;
using zpc_test::NamedEventTest;
using zpc_test::U;
using zpc_test::WaitForFile;

constexpr char kSessionVar[] = "ZPOPCTRL_SESSION_DIR";

// A session directory removed and made anew (logout, login) must not hide
// the new directory's events from a process that only ever opens.
TEST_F(NamedEventTest, OpenFindsEventsOfARecreatedDirectory) {
  const std::string name = "{A89A78BE-E1E1-4161-A095-7598BCB12A7C}_7";
  EXPECT_EQ(pf::OpenNamedEvent(U(name)), nullptr);  // looks the directory up
  fs::remove_all(dir_.path());
  fs::create_directory(dir_.path());
  fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
  const std::string ready = scratch_.Join("ready"), stop = scratch_.Join("stop");
  pf::ChildProcess holder = zpc_test::StartChild("EventHolder", {name, ready, stop});
  ASSERT_TRUE(WaitForFile(ready));
  pf::NamedEventHandle event = pf::OpenNamedEvent(U(name));
  EXPECT_NE(event, nullptr);
  if (event != nullptr) {
    EXPECT_EQ(pf::PollNamedEvent(event), EventWait::kSignalled);
  }
  pf::CloseNamedEvent(event);
  zpc_test::WriteBytes(stop, "stop");
  EXPECT_EQ(pf::WaitProcess(holder), 0);
}

TEST_F(NamedEventTest, ForkedChildCopiesAreInvalid) {
  const std::string name = "forked";
  pf::NamedEventHandle event = pf::CreateNamedEvent(U(name));
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(pf::SignalNamedEvent(event));

  pf::ChildProcess child = pf::ForkAndRun([event, &name]() {
    if (pf::PollNamedEvent(event) != EventWait::kFailed) return 1;
    if (pf::ResetNamedEvent(event)) return 2;
    pf::CloseNamedEvent(event);  // must leave the parent's event alone
    pf::NamedEventHandle own = pf::OpenNamedEvent(U(name));
    if (own == nullptr) return 3;
    const bool seen = pf::PollNamedEvent(own) == EventWait::kSignalled;
    pf::CloseNamedEvent(own);
    return seen ? 0 : 4;
  });
  ASSERT_EQ(pf::WaitProcess(child), 0);

  EXPECT_EQ(pf::PollNamedEvent(event), EventWait::kSignalled);
  EXPECT_EQ(Probe(name), kProbeSignalled);
  pf::CloseNamedEvent(event);
  EXPECT_EQ(Probe(name), kProbeAbsent);
}

struct NameCase {
  const char16_t* name;  // event name
  const char* file;      // its file in the object directory
};

TEST_F(NamedEventTest, NamesOutsideThePlainSetAreEscaped) {
  const NameCase cases[] = {
      {u"{A89A78BE-E1E1-4161-A095-7598BCB12A7C}_-3", "{A89A78BE-E1E1-4161-A095-7598BCB12A7C}_-3"},
      {u"a.b", "a.b"},
      {u"a/b", "a%002Fb"},
      {u"..", "%002E."},
      {u".", "%002E"},
      {u"x y", "x%0020y"},
      {u"50%", "50%0025"},
      {u"Global\\x", "Global%005Cx"},
      {u"\u00FC\u4E2D", "%00FC%4E2D"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.file);
    pf::NamedEventHandle event = pf::CreateNamedEvent(c.name);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(Files(), std::set<std::string>{c.file});
    pf::CloseNamedEvent(event);
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(NamedEventTest, NamesOverTheFileNameLimitFail) {
  EXPECT_EQ(pf::CreateNamedEvent(std::u16string(256, u'a')), nullptr);
  EXPECT_EQ(pf::CreateNamedEvent(std::u16string(52, u' ')), nullptr);  // 260 bytes escaped
  pf::NamedEventHandle longest = pf::CreateNamedEvent(std::u16string(255, u'a'));
  EXPECT_NE(longest, nullptr);
  pf::CloseNamedEvent(longest);
}

// A folder of the user's own that others could enter would open the events
// to them: it is made private, once, and used.
TEST_F(NamedEventTest, DirectoryOpenToGroupOrOthersIsMadePrivate) {
  const fs::perms cases[] = {
      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
          fs::perms::others_read | fs::perms::others_exec,  // plain mkdir: 0755
      fs::perms::owner_all | fs::perms::others_exec,
      fs::perms::owner_all | fs::perms::group_write,
      fs::perms::all,
  };
  pf::NamedEventHandle held = pf::CreateNamedEvent(u"held");
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(pf::SignalNamedEvent(held));
  std::string fresh_path = dir_.path();
  for (const fs::perms perms : cases) {
    SCOPED_TRACE(static_cast<int>(perms));
    zpc_test::NoticeRecorder recorder;
    fs::permissions(dir_.path(), perms, fs::perm_options::replace);
    // Another spelling of the same folder makes the next call look afresh.
    fresh_path += "/.";
    UseDir(fresh_path);
    EXPECT_TRUE(pf::InspectSessionFolder().usable);
    pf::NamedEventHandle event = pf::CreateNamedEvent(u"probe");
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(pf::IsProcessLocalEvent(event));
    pf::CloseNamedEvent(event);
    EXPECT_EQ(fs::status(dir_.path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(Probe("held"), kProbeSignalled) << "another process sees the events there";
    ASSERT_EQ(recorder.notices().size(), 1u);
    EXPECT_EQ(recorder.notices()[0].rfind("[Environment]:Session Folder Made Private! [folder]:" +
                                              fresh_path + " [old_mode]:",
                                          0),
              0u)
        << recorder.notices()[0];
  }
  pf::CloseNamedEvent(held);
}

TEST_F(NamedEventTest, MissingDirectoryIsCreatedPrivate) {
  const std::string made = scratch_.Join("session");
  UseDir(made);
  EXPECT_EQ(pf::OpenNamedEvent(u"e"), nullptr);
  EXPECT_EQ(pf::PeekNamedEvent(u"e"), pf::EventPeek::kAbsent);
  EXPECT_FALSE(zpc_test::Exists(made)) << "opens and peeks never create the directory";
  pf::NamedEventHandle event = pf::CreateNamedEvent(u"e");
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(pf::IsProcessLocalEvent(event));
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  pf::CloseNamedEvent(event);
}

// Where no private folder can be had, events keep their meaning within the
// process (what it announces blocks its own checks); other processes do not
// see them.
TEST_F(NamedEventTest, WithoutAPrivateFolderEventsStayWithinTheProcess) {
  struct Case {
    const char* what;
    std::string folder;
  };
  const std::string link = scratch_.Join("link");
  fs::create_directory_symlink(dir_.path(), link);
  std::vector<Case> cases = {{"a symbolic link", link}};
  // A folder of another user, where the test may arrange one.
  const std::string foreign = scratch_.Join("foreign");
  fs::create_directory(foreign);
  fs::permissions(foreign, fs::perms::owner_all, fs::perm_options::replace);
  // (Only root can give it away; run as uid 65534 itself, it stays ours.)
  const std::string give_away = "chown 65534 '" + foreign +
                                "' 2>/dev/null && test \"$(stat -c %u '" + foreign +
                                "')\" != \"$(id -u)\"";
  if (pf::WaitProcess(pf::StartProcess({"/bin/sh", "-c", give_away})) == 0)
    cases.push_back({"owned by another user", foreign});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseDir(c.folder);
    EXPECT_FALSE(pf::InspectSessionFolder().usable);
    pf::NamedEventHandle event = pf::CreateNamedEvent(u"local");
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(pf::IsProcessLocalEvent(event));
    ASSERT_TRUE(pf::SignalNamedEvent(event));
    EXPECT_EQ(pf::PeekNamedEvent(u"local"), pf::EventPeek::kSignalled);
    bool existed = false;
    pf::NamedEventHandle second = pf::CreateNamedEvent(u"local", &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(pf::PollNamedEvent(second), EventWait::kSignalled);
    pf::CloseNamedEvent(second);
    EXPECT_EQ(Probe("local"), kProbeAbsent);
    pf::CloseNamedEvent(event);
    EXPECT_EQ(pf::OpenNamedEvent(u"local"), nullptr) << "gone with its last handle";
    EXPECT_TRUE(Files().empty());
  }
}

// The notice comes once per process, whatever the number of events.
ZPC_CHILD(LocalEventNotices) {
  zpc_test::NoticeRecorder recorder;
  for (const char16_t* name : {u"a", u"b", u"a"}) pf::CloseNamedEvent(pf::CreateNamedEvent(name));
  const std::vector<std::string> notices = recorder.notices();
  if (notices.size() != 1) return 1;
  const std::string expected = "[Environment]:Events Are Process-Local! [folder]:" + args.at(0) +
                               " [reason]:a symbolic link or not a folder";
  return notices[0] == expected ? 0 : 2;
}

TEST_F(NamedEventTest, ProcessLocalEventsAreNoticedOnce) {
  const std::string link = scratch_.Join("link");
  fs::create_directory_symlink(dir_.path(), link);
  EXPECT_EQ(zpc_test::RunChild("LocalEventNotices", {link}, {{kSessionVar, link}}), 0);
}

// args: event name, ready file, stop file. Holds the guard of the event's
// file as a process stopped inside a create, open or close would.
ZPC_CHILD(EventGuardHolder) {
  if (!pf::HoldNamedEventGuardForTesting(U(args.at(0)))) return 1;
  zpc_test::WriteBytes(args.at(1), "ready");
  return WaitForFile(args.at(2), 120000) ? 0 : 2;
}

TEST_F(NamedEventTest, PeekNeverWaitsForAStoppedProcess) {
  const std::string name = "{A89A78BE-E1E1-4161-A095-7598BCB12A7C}_4";
  pf::NamedEventHandle held = pf::CreateNamedEvent(U(name));
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(pf::SignalNamedEvent(held));
  const std::string ready = scratch_.Join("ready"), stop = scratch_.Join("stop");
  pf::ChildProcess guard = zpc_test::StartChild("EventGuardHolder", {name, ready, stop});
  ASSERT_TRUE(WaitForFile(ready));

  int64_t start = zpc_test::MonotonicMs();
  EXPECT_EQ(pf::PeekNamedEvent(U(name)), pf::EventPeek::kSignalled);
  ASSERT_TRUE(pf::ResetNamedEvent(held));
  EXPECT_EQ(pf::PeekNamedEvent(U(name)), pf::EventPeek::kNotSignalled);
  EXPECT_EQ(pf::PeekNamedEvent(u"never_created"), pf::EventPeek::kAbsent);
  EXPECT_LT(zpc_test::MonotonicMs() - start, static_cast<int64_t>(pf::kLockWaitMilliseconds))
      << "a peek takes no lock";

  // Creates, opens and closes wait for the guard only so long.
  start = zpc_test::MonotonicMs();
  EXPECT_EQ(pf::CreateNamedEvent(U(name)), nullptr);
  EXPECT_EQ(pf::OpenNamedEvent(U(name)), nullptr);
  pf::CloseNamedEvent(held);  // leaves the file behind: nobody holds it
  EXPECT_LT(zpc_test::MonotonicMs() - start, 20 * static_cast<int64_t>(pf::kLockWaitMilliseconds));
  EXPECT_EQ(pf::PeekNamedEvent(U(name)), pf::EventPeek::kAbsent) << "a file nobody holds";

  zpc_test::WriteBytes(stop, "stop");
  EXPECT_EQ(pf::WaitProcess(guard), 0);
  EXPECT_EQ(pf::OpenNamedEvent(U(name)), nullptr);
  EXPECT_TRUE(Files().empty()) << "the open removed what the close had to leave";
  ExpectCreateStartsFresh(name);
}

}  // namespace
