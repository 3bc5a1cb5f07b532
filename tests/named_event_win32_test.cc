// Named events as the Windows kernel keeps them: across real processes, and
// the security descriptor of the events the module creates.
#include <gtest/gtest.h>
#include <windows.h>
// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "event_probe.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "test_support.h"

namespace {

namespace pf = popCtrl::platform;
using pf::EventPeek;
using pf::EventWait;
using zpc_test::U;
using zpc_test::WaitForFile;

using zpc_test::kProbeAbsent;
using zpc_test::kProbeNotSignalled;
using zpc_test::kProbeSignalled;

// Creates and signals the event args[0], writes the file args[1], then holds
// the handle until the file args[2] appears and ends without closing it.
ZPC_CHILD(Win32EventHolder) {
  bool existed = true;
  pf::NamedEventHandle event = pf::CreateNamedEvent(U(args.at(0)), &existed);
  if (event == nullptr || existed || !pf::SignalNamedEvent(event)) return 1;
  zpc_test::WriteBytes(args.at(1), "ready");
  return WaitForFile(args.at(2), 120000) ? 0 : 2;  // a parent that failed may never tell
}

// Runs of the suite share the session's namespace, so every name carries the
// process id.
class NamedEventWin32Test : public ::testing::Test {
 protected:
  static std::string Name(const std::string& what) {
    return "zpc-test-" + std::to_string(GetCurrentProcessId()) + "-" + what;
  }

  static int Probe(const std::string& name) {
    return zpc_test::RunChild("EventProbe", {name});  // in named_event_test.cc
  }

  // Starts a child that creates and signals name and holds it; false when it
  // did not get that far.
  bool StartHolder(const std::string& name, pf::ChildProcess* holder) {
    const std::string ready = scratch_.Join(name + ".ready");
    *holder = zpc_test::StartChild("Win32EventHolder", {name, ready, StopFile(name)});
    return holder->pid > 0 && WaitForFile(ready);
  }
  std::string StopFile(const std::string& name) const { return scratch_.Join(name + ".stop"); }

  zpc_test::TempDir scratch_;  // ready and stop files of the children
};

TEST_F(NamedEventWin32Test, EventOfAChildIsSeenByTheParent) {
  const std::string name = Name("child");
  pf::ChildProcess holder;
  ASSERT_TRUE(StartHolder(name, &holder));

  pf::EventAnnouncer announcer;
  announcer.pid = 77;
  announcer.program = "stale";
  EXPECT_EQ(pf::PeekNamedEvent(U(name), &announcer), EventPeek::kSignalled);
  EXPECT_EQ(announcer.pid, 0u) << "the kernel does not say who set an event";
  EXPECT_EQ(announcer.program, "");

  pf::NamedEventHandle opened = pf::OpenNamedEvent(U(name));
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(pf::IsProcessLocalEvent(opened));
  EXPECT_EQ(pf::PollNamedEvent(opened), EventWait::kSignalled);

  // The parent's changes reach every holder, here the child and a third
  // process.
  ASSERT_TRUE(pf::ResetNamedEvent(opened));
  EXPECT_EQ(pf::PeekNamedEvent(U(name)), EventPeek::kNotSignalled);
  EXPECT_EQ(Probe(name), kProbeNotSignalled);
  ASSERT_TRUE(pf::SignalNamedEvent(opened));
  EXPECT_EQ(Probe(name), kProbeSignalled);

  pf::CloseNamedEvent(opened);  // the child still holds the event
  EXPECT_EQ(pf::PeekNamedEvent(U(name)), EventPeek::kSignalled);

  zpc_test::WriteBytes(StopFile(name), "stop");
  EXPECT_EQ(pf::WaitProcess(holder), 0);
  EXPECT_EQ(pf::PeekNamedEvent(U(name)), EventPeek::kAbsent) << "gone with its last holder";
  EXPECT_EQ(pf::OpenNamedEvent(U(name)), nullptr);
}

TEST_F(NamedEventWin32Test, KilledHolderReleasesItsEvent) {
  const std::string name = Name("killed");
  pf::ChildProcess holder;
  ASSERT_TRUE(StartHolder(name, &holder));
  EXPECT_EQ(Probe(name), kProbeSignalled);

  pf::KillProcess(holder);
  EXPECT_EQ(pf::WaitProcess(holder), 128 + 9);

  EXPECT_EQ(pf::OpenNamedEvent(U(name)), nullptr);
  EXPECT_EQ(pf::PeekNamedEvent(U(name)), EventPeek::kAbsent);
  bool existed = true;
  pf::NamedEventHandle fresh = pf::CreateNamedEvent(U(name), &existed);
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(pf::PollNamedEvent(fresh), EventWait::kNotSignalled) << "a new event starts unset";
  pf::CloseNamedEvent(fresh);
}

TEST_F(NamedEventWin32Test, ExistedSaysWhetherAnyProcessHeldTheEvent) {
  enum class Holder { kNobody, kOwnHandle, kLiveChild, kEndedChild };
  struct Case {
    Holder holder;     // who holds the event before the create
    const char* what;  // the same, for the trace
    bool existed;      // what the create must report
    EventWait state;   // the state it must find
  };
  const Case cases[] = {
      {Holder::kNobody, "nobody", false, EventWait::kNotSignalled},
      {Holder::kOwnHandle, "another handle of this process", true, EventWait::kNotSignalled},
      {Holder::kLiveChild, "a live child", true, EventWait::kSignalled},
      {Holder::kEndedChild, "a child that has ended", false, EventWait::kNotSignalled},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Name("existed-" + std::to_string(round++));
    pf::NamedEventHandle own = nullptr;
    pf::ChildProcess child;
    if (c.holder == Holder::kOwnHandle) {
      own = pf::CreateNamedEvent(U(name));
      ASSERT_NE(own, nullptr);
    }
    if (c.holder == Holder::kLiveChild || c.holder == Holder::kEndedChild) {
      ASSERT_TRUE(StartHolder(name, &child));
    }
    if (c.holder == Holder::kEndedChild) {
      zpc_test::WriteBytes(StopFile(name), "stop");
      ASSERT_EQ(pf::WaitProcess(child), 0);
    }

    bool existed = !c.existed;
    pf::NamedEventHandle event = pf::CreateNamedEvent(U(name), &existed);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(existed, c.existed);
    EXPECT_EQ(pf::PollNamedEvent(event), c.state) << "a create keeps an existing state";
    pf::CloseNamedEvent(event);
    pf::CloseNamedEvent(own);
    if (c.holder == Holder::kLiveChild) {
      zpc_test::WriteBytes(StopFile(name), "stop");
      EXPECT_EQ(pf::WaitProcess(child), 0);
    }
  }
}

// Names go to the kernel as they are.
TEST_F(NamedEventWin32Test, NamesGoToTheKernelAsTheyAre) {
  const std::u16string base = U(Name("names"));
  std::u16string with_nul = base;
  with_nul.push_back(u'\0');
  with_nul += u"tail";
  struct Case {
    std::u16string create;  // the name created and signalled
    std::u16string other;   // another spelling looked at
    bool created;           // whether the create succeeds
    EventPeek other_sees;   // what a peek of the other spelling finds
  };
  const Case cases[] = {
      {base, u"Local\\" + base, true, EventPeek::kSignalled},  // the session's own namespace
      {u"Local\\" + base, base, true, EventPeek::kSignalled},
      {base + u"Case", base + u"case", true, EventPeek::kAbsent},
      {base + u"/slash", base + u"/slash", true, EventPeek::kSignalled},
      {base + u"\\back", base + u"\\back", false, EventPeek::kAbsent},  // no such directory
      {u"", u"", false, EventPeek::kAbsent},
      {with_nul, base, false, EventPeek::kAbsent},  // would be cut short at the NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zpc_test::N(c.create));
    bool existed = true;
    pf::NamedEventHandle event = pf::CreateNamedEvent(c.create, &existed);
    EXPECT_EQ(event != nullptr, c.created);
    // Every name here is new; a failed create leaves *existed as it was.
    EXPECT_EQ(existed, !c.created);
    EXPECT_TRUE(event == nullptr || pf::SignalNamedEvent(event));
    EXPECT_EQ(pf::PeekNamedEvent(c.other), c.other_sees);
    pf::CloseNamedEvent(event);
    EXPECT_EQ(pf::PeekNamedEvent(c.create), EventPeek::kAbsent);
  }
}

TEST_F(NamedEventWin32Test, SessionNamespaceStandsForTheFolder) {
  const pf::SessionFolderReport report = pf::InspectSessionFolder();
  EXPECT_TRUE(report.usable);
  EXPECT_EQ(report.state, u"kernel objects");
  const std::u16string tail = u"\\BaseNamedObjects";
  ASSERT_GE(report.path.size(), tail.size());
  EXPECT_EQ(report.path.substr(report.path.size() - tail.size()), tail) << zpc_test::N(report.path);
  EXPECT_FALSE(pf::HoldNamedEventGuardForTesting(U(Name("guard")))) << "kernel events have none";
}

struct LocalFreeDeleter {
  void operator()(void* block) const { LocalFree(block); }
};

// The process user's SID, in a buffer of its own.
std::vector<unsigned char> UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  std::vector<unsigned char> sid;
  if (size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
    PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    sid.resize(GetLengthSid(user));
    CopySid(static_cast<DWORD>(sid.size()), sid.data(), user);
  }
  CloseHandle(token);
  return sid;
}

std::vector<unsigned char> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  const std::string result = zpc_test::N(reinterpret_cast<const char16_t*>(text));
  LocalFree(text);
  return result;
}

// Not a null DACL, which would let any process of the session rewrite the
// event's permissions, but the user, SYSTEM and the Administrators; and the
// low label, so that low-integrity processes can set the event.
TEST_F(NamedEventWin32Test, CreatedEventGrantsUserSystemAndAdministratorsOnly) {
  const std::u16string name = U(Name("dacl"));
  pf::NamedEventHandle event = pf::CreateNamedEvent(name);
  ASSERT_NE(event, nullptr);
  HANDLE handle = OpenEventW(READ_CONTROL, FALSE, reinterpret_cast<const wchar_t*>(name.c_str()));
  ASSERT_NE(handle, nullptr) << GetLastError();

  PSECURITY_DESCRIPTOR raw = nullptr;
  PACL dacl = nullptr;
  ASSERT_EQ(GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &raw),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
  BOOL present = FALSE, defaulted = FALSE;
  PACL listed = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &listed, &defaulted));
  EXPECT_TRUE(present);
  ASSERT_NE(listed, nullptr) << "a null DACL";

  const std::vector<unsigned char> expected[] = {UserSid(), WellKnownSid(WinLocalSystemSid),
                                                 WellKnownSid(WinBuiltinAdministratorsSid)};
  for (const auto& sid : expected) ASSERT_FALSE(sid.empty());
  ASSERT_EQ(listed->AceCount, 3u);
  std::vector<bool> found(3, false);
  for (DWORD i = 0; i < listed->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(listed, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID sid = &ace->SidStart;
    SCOPED_TRACE(SidText(sid));
    // The system maps GENERIC_ALL to the event's rights; Wine keeps it as is.
    EXPECT_TRUE(ace->Mask == GENERIC_ALL || ace->Mask == EVENT_ALL_ACCESS) << ace->Mask;
    bool known = false;
    for (size_t k = 0; k < 3; ++k) {
      if (EqualSid(sid, const_cast<unsigned char*>(expected[k].data()))) {
        EXPECT_FALSE(found[k]) << "twice";
        found[k] = known = true;
      }
    }
    EXPECT_TRUE(known) << "an ACE for someone else";
  }
  EXPECT_EQ(found, std::vector<bool>(3, true));

  raw = nullptr;
  PACL sacl = nullptr;
  ASSERT_EQ(GetSecurityInfo(handle, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, &sacl, &raw),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, LocalFreeDeleter> label_descriptor(raw);
  ASSERT_NE(sacl, nullptr) << "no label";
  ASSERT_EQ(sacl->AceCount, 1u);
  SYSTEM_MANDATORY_LABEL_ACE* label = nullptr;
  ASSERT_TRUE(GetAce(sacl, 0, reinterpret_cast<void**>(&label)));
  EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
  EXPECT_EQ(label->Mask, static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
  const std::vector<unsigned char> low = WellKnownSid(WinLowLabelSid);
  ASSERT_FALSE(low.empty());
  EXPECT_TRUE(EqualSid(&label->SidStart, const_cast<unsigned char*>(low.data())))
      << SidText(&label->SidStart);

  CloseHandle(handle);
  pf::CloseNamedEvent(event);
}

}  // namespace
