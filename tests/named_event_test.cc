#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_probe.h"
#include "named_event_fixture.h"
#include "platform/process.h"
#include "platform_facts.h"
#include "test_support.h"

namespace {

namespace pf = popCtrl::platform;
using pf::EventWait;
using zpc_test::U;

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

using zpc_test::NamedEventTest;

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

  // The exit left the signalled file behind (where events are files), but no
  // holder: a create starts a fresh, non-signalled event.
  if (zpc_test::platform_facts::kEventsAreFiles) {
    EXPECT_EQ(Files(), std::set<std::string>{name});
  }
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

TEST_F(NamedEventTest, NamesAreCaseSensitive) {
  pf::NamedEventHandle upper = pf::CreateNamedEvent(u"Name");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(pf::OpenNamedEvent(u"name"), nullptr);
  pf::CloseNamedEvent(upper);
}

TEST_F(NamedEventTest, UnusableNamesFail) { EXPECT_EQ(pf::CreateNamedEvent(u""), nullptr); }

}  // namespace
