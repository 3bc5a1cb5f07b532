#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_probe.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pf = popCtrl::platform;
using pf::EventWait;
using zpc_test::U;

constexpr char kSessionVar[] = "ZPOPCTRL_SESSION_DIR";

using zpc_test::kProbeAbsent;
using zpc_test::kProbeFailed;
using zpc_test::kProbeNotSignalled;
using zpc_test::kProbeSignalled;

using zpc_test::WaitForFile;

// Opens the event named args[0] and reports what it found.
ZPC_CHILD(EventProbe) {
  pf::NamedEventHandle event = pf::OpenNamedEvent(U(args.at(0)));
  if (event == nullptr) return kProbeAbsent;
  const EventWait state = pf::PollNamedEvent(event);
  pf::CloseNamedEvent(event);
  switch (state) {
    case EventWait::kSignalled:
      return kProbeSignalled;
    case EventWait::kNotSignalled:
      return kProbeNotSignalled;
    default:
      return kProbeFailed;
  }
}

// Opens the event named args[0], signals it and closes the handle.
ZPC_CHILD(EventSignal) {
  pf::NamedEventHandle event = pf::OpenNamedEvent(U(args.at(0)));
  if (event == nullptr) return 1;
  const bool ok = pf::SignalNamedEvent(event);
  pf::CloseNamedEvent(event);
  return ok ? 0 : 2;
}

// Creates and signals the event args[0], writes the file args[1], then holds
// the handle until the file args[2] appears and ends without closing it.
ZPC_CHILD(EventHolder) {
  pf::NamedEventHandle event = pf::CreateNamedEvent(U(args.at(0)));
  if (event == nullptr || !pf::SignalNamedEvent(event)) return 1;
  zpc_test::WriteBytes(args.at(1), "ready");
  return WaitForFile(args.at(2), 30000) ? 0 : 2;
}

// Repeats create, signal, reopen, close of the event. While the caller holds
// a signalled handle, every open must find that event signalled; a reopen that
// finds another state means two live files for one name. Returns the number
// of such findings (at most 100).
int Churn(const std::u16string& name, int rounds) {
  int broken = 0;
  for (int i = 0; i < rounds && broken < 100; ++i) {
    pf::NamedEventHandle held = pf::CreateNamedEvent(name);
    if (held == nullptr || !pf::SignalNamedEvent(held)) {
      ++broken;
      pf::CloseNamedEvent(held);
      continue;
    }
    pf::NamedEventHandle again = pf::OpenNamedEvent(name);
    if (again == nullptr || pf::PollNamedEvent(again) != EventWait::kSignalled) ++broken;
    pf::CloseNamedEvent(again);
    pf::CloseNamedEvent(held);
  }
  return broken;
}

ZPC_CHILD(EventChurn) { return Churn(U(args.at(0)), 300); }

// A fresh private object directory for the test and the children it starts.
class NamedEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
    UseDir(dir_.path());
  }

  void UseDir(const std::string& path) { session_var_.Set(path.c_str()); }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  int Probe(const std::string& name) { return zpc_test::RunChild("EventProbe", {name}); }

  // A create of an event that nobody holds starts it anew, not signalled.
  static void ExpectCreateStartsFresh(const std::string& name) {
    bool existed = true;
    pf::NamedEventHandle fresh = pf::CreateNamedEvent(U(name), &existed);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(existed);
    EXPECT_EQ(pf::PollNamedEvent(fresh), EventWait::kNotSignalled);
    pf::CloseNamedEvent(fresh);
  }

  zpc_test::TempDir dir_;
  zpc_test::TempDir scratch_;  // ready and go files of the children

 private:
  zpc_test::ScopedEnvVar session_var_{kSessionVar, std::getenv(kSessionVar)};
};

// A session directory removed and made anew (logout, login) must not hide
// the new directory's events from a process that only ever opens.
TEST_F(NamedEventTest, OpenFindsEventsOfARecreatedDirectory) {
  ZPC_POSIX_ONLY("the session folder");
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

TEST_F(NamedEventTest, StateSetInOneProcessIsSeenInAnother) {
  const std::string name = "{A89A78BE-E1E1-4161-A095-7598BCB12A7C}_12";
  bool existed = true;
  pf::NamedEventHandle event = pf::CreateNamedEvent(U(name), &existed);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(pf::PollNamedEvent(event), EventWait::kNotSignalled);
  EXPECT_EQ(Probe(name), kProbeNotSignalled);

  ASSERT_TRUE(pf::SignalNamedEvent(event));
  EXPECT_EQ(Probe(name), kProbeSignalled);
  ASSERT_TRUE(pf::ResetNamedEvent(event));
  EXPECT_EQ(Probe(name), kProbeNotSignalled);

  // And the other way: a child's set is seen here, after its handle is gone.
  EXPECT_EQ(zpc_test::RunChild("EventSignal", {name}), 0);
  EXPECT_EQ(pf::PollNamedEvent(event), EventWait::kSignalled);

  pf::CloseNamedEvent(event);
  EXPECT_EQ(Probe(name), kProbeAbsent);
  EXPECT_TRUE(Files().empty());
}

TEST_F(NamedEventTest, OpenOfAnEventNobodyCreatedFails) {
  EXPECT_EQ(pf::OpenNamedEvent(u"never_created"), nullptr);
  EXPECT_EQ(Probe("never_created"), kProbeAbsent);
}

TEST_F(NamedEventTest, HolderThatExitsTakesTheEventAlong) {
  const std::string name = "held_until_exit";
  const std::string ready = scratch_.Join("ready");
  const std::string go = scratch_.Join("go");
  pf::ChildProcess holder = zpc_test::StartChild("EventHolder", {name, ready, go});
  ASSERT_TRUE(WaitForFile(ready));

  pf::NamedEventHandle seen = pf::OpenNamedEvent(U(name));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(pf::PollNamedEvent(seen), EventWait::kSignalled);
  pf::CloseNamedEvent(seen);  // not the last holder: the event stays
  EXPECT_EQ(Probe(name), kProbeSignalled);

  zpc_test::WriteBytes(go, "go");
  ASSERT_EQ(pf::WaitProcess(holder), 0);

  // The exit left the signalled file behind (on POSIX), but no holder: a
  // create starts a fresh, non-signalled event.
#if !defined(_WIN32)
  EXPECT_EQ(Files(), std::set<std::string>{name});
#endif
  ExpectCreateStartsFresh(name);
}

TEST_F(NamedEventTest, HolderKilledWhileHoldingTakesTheEventAlong) {
  const std::string name = "held_until_killed";
  const std::string ready = scratch_.Join("ready");
  pf::ChildProcess holder =
      zpc_test::StartChild("EventHolder", {name, ready, scratch_.Join("never")});
  ASSERT_TRUE(WaitForFile(ready));
  EXPECT_EQ(Probe(name), kProbeSignalled);

  pf::KillProcess(holder);
  ASSERT_EQ(pf::WaitProcess(holder), 128 + 9);

  EXPECT_EQ(pf::OpenNamedEvent(U(name)), nullptr);
  EXPECT_TRUE(Files().empty()) << "the open removes what the dead holder left";
  ExpectCreateStartsFresh(name);
}

TEST_F(NamedEventTest, TwoHandlesInOneProcessAreTwoHolders) {
  const std::string name = "two_handles";
  pf::NamedEventHandle first = pf::CreateNamedEvent(U(name));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(pf::SignalNamedEvent(first));

  bool existed = false;
  pf::NamedEventHandle second = pf::CreateNamedEvent(U(name), &existed);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(existed);
  EXPECT_EQ(pf::PollNamedEvent(second), EventWait::kSignalled) << "an existing state is kept";

  pf::CloseNamedEvent(first);
  EXPECT_EQ(Probe(name), kProbeSignalled) << "the second handle keeps the event";
  pf::NamedEventHandle third = pf::OpenNamedEvent(U(name));
  ASSERT_NE(third, nullptr);

  pf::CloseNamedEvent(second);
  EXPECT_EQ(Probe(name), kProbeSignalled);
  pf::CloseNamedEvent(third);
  EXPECT_EQ(Probe(name), kProbeAbsent);
  EXPECT_TRUE(Files().empty());
}

TEST_F(NamedEventTest, ForkedChildCopiesAreInvalid) {
  ZPC_POSIX_ONLY("fork");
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

// Regression guard for the re-check of the name after the guard lock: without
// it, a description opened just before the last holder removed the file
// counts as a holder of a file nobody else sees.
TEST_F(NamedEventTest, ChurningProcessesNeverSplitOneName) {
  std::vector<pf::ChildProcess> children;
  for (int i = 0; i < 4; ++i) children.push_back(zpc_test::StartChild("EventChurn", {"churn"}));
  for (pf::ChildProcess child : children) EXPECT_EQ(pf::WaitProcess(child), 0);
  EXPECT_TRUE(Files().empty());
}

TEST_F(NamedEventTest, ThreadsChurningOneNameInOneProcess) {
  std::atomic<int> broken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&broken] { broken += Churn(u"thread_churn", 200); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_TRUE(Files().empty());
}

struct NameCase {
  const char16_t* name;  // event name
  const char* file;      // its file in the object directory
};

TEST_F(NamedEventTest, NamesOutsideThePlainSetAreEscaped) {
  ZPC_POSIX_ONLY("event names as file names");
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

TEST_F(NamedEventTest, NamesAreCaseSensitive) {
  pf::NamedEventHandle upper = pf::CreateNamedEvent(u"Name");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(pf::OpenNamedEvent(u"name"), nullptr);
  pf::CloseNamedEvent(upper);
}

TEST_F(NamedEventTest, UnusableNamesFail) { EXPECT_EQ(pf::CreateNamedEvent(u""), nullptr); }

TEST_F(NamedEventTest, NamesOverTheFileNameLimitFail) {
  ZPC_POSIX_ONLY("event names as file names");
  EXPECT_EQ(pf::CreateNamedEvent(std::u16string(256, u'a')), nullptr);
  EXPECT_EQ(pf::CreateNamedEvent(std::u16string(52, u' ')), nullptr);  // 260 bytes escaped
  pf::NamedEventHandle longest = pf::CreateNamedEvent(std::u16string(255, u'a'));
  EXPECT_NE(longest, nullptr);
  pf::CloseNamedEvent(longest);
}

// A folder of the user's own that others could enter would open the events
// to them: it is made private, once, and used.
TEST_F(NamedEventTest, DirectoryOpenToGroupOrOthersIsMadePrivate) {
  ZPC_POSIX_ONLY("the session folder's mode");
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
  ZPC_POSIX_ONLY("the session folder's mode");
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
  ZPC_POSIX_ONLY("the session folder");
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
  const std::string give_away = "chown 65534 '" + foreign + "' 2>/dev/null && test \"$(stat -c %u '" +
                                foreign + "')\" != \"$(id -u)\"";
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
  ZPC_POSIX_ONLY("the session folder");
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
  ZPC_POSIX_ONLY("the event file's guard");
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
