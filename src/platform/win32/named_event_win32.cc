// Named events as kernel events in the namespace of the user's session.
//
// The kernel keeps everything the interface promises: an event lives while
// some handle on it is open in some process, a process that ends (even by
// TerminateProcess) gives up its handles, the state is manual-reset, names
// are case-sensitive and no call waits on another process. What is ours is
// the security descriptor of the events this module creates: full access for
// the user, SYSTEM and the Administrators, and the low mandatory label so
// that the user's low-integrity processes can open and set them too. A null
// DACL would also let them, but it would let any process of the session
// rewrite the event's permissions and lock the others out.
//
// $ZPOPCTRL_SESSION_DIR, which names a private session on POSIX, names one
// here too: when it is set, every event name gets a prefix made from it, so
// that processes started with different values (tests running side by side)
// never see each other's events, and processes with the same value do.
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"
// After <windows.h>, which it needs.
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/notice.h"
#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/testing.h"

namespace popCtrl::platform {

struct NamedEvent {
  HANDLE handle = nullptr;  // the kernel event, not inheritable
};

namespace {

// The private session's prefix, "zpopctrl-session-<hash>-"; empty when
// $ZPOPCTRL_SESSION_DIR is unset, empty or relative (ignored, with a notice
// as on POSIX, so that the variable means the same on both).
std::u16string SessionPrefix() {
  std::u16string notice;
  // The process's own environment, which its children inherit, whatever
  // Env is installed.
  const std::u16string value = FolderFromVariable(
      kSessionDirVariable, ProcessEnvironmentVariable(kSessionDirVariable), &notice);
  if (!notice.empty()) ReportNotice(notice);
  if (value.empty()) return std::u16string();
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
  for (const char16_t unit : value) {
    hash = (hash ^ static_cast<uint16_t>(unit)) * 1099511628211ull;
  }
  char hex[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = "0123456789abcdef"[hash & 15];
  hex[16] = 0;
  return u"zpopctrl-session-" + Utf8ToUtf16(hex) + u"-";
}

// The kernel object's name for the event's name.
std::u16string KernelName(const std::u16string& name) { return SessionPrefix() + name; }

// The system would take a name only up to a NUL inside it, which would be
// another event; an empty name would make an unnamed one.
bool IsUsableName(const std::u16string& name) {
  return !name.empty() && name.find(u'\0') == std::u16string::npos;
}

struct LocalFreeDeleter {
  void operator()(void* block) const { LocalFree(block); }
};
// A block that the system allocated with LocalAlloc.
template <typename T>
using LocalBlock = std::unique_ptr<T, LocalFreeDeleter>;

// The SID of the process's user in its string form; empty when it cannot be
// had.
std::wstring UserSidString() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  std::wstring result;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // operator new's alignment suits TOKEN_USER.
  std::vector<unsigned char> buffer(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

// The descriptor of the events this module creates; null when it cannot be
// built.
LocalBlock<void> EventSecurityDescriptor() {
  const std::wstring user = UserSidString();
  if (user.empty()) return nullptr;
  // GA becomes EVENT_ALL_ACCESS on the event. NW: processes below the label
  // (untrusted ones) may not write.
  const std::wstring sddl = L"D:(A;;GA;;;" + user + L")(A;;GA;;;SY)(A;;GA;;;BA)S:(ML;;NW;;;LW)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  return LocalBlock<void>(descriptor);
}

// Whether a create failed on the descriptor rather than on the name.
bool IsDescriptorRefused(DWORD error) {
  return error == ERROR_INVALID_SECURITY_DESCR || error == ERROR_INVALID_ACL ||
         error == ERROR_INVALID_SID || error == ERROR_PRIVILEGE_NOT_HELD;
}

NamedEventHandle Wrap(HANDLE handle) {
  if (handle == nullptr) return nullptr;
  NamedEvent* event = new NamedEvent();
  event->handle = handle;
  return event;
}

}  // namespace

NamedEventHandle PlatformEnv::CreateNamedEvent(const std::u16string& name, bool* existed) {
  if (!IsUsableName(name)) return nullptr;
  // Without our descriptor (it cannot be built, or the system refuses it for
  // this process) the event gets the token's default one, which shuts out
  // low-integrity processes; that still beats no event, which would leave
  // every announcement unseen.
  const std::u16string kernel_name = KernelName(name);
  LocalBlock<void> descriptor = EventSecurityDescriptor();
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor.get();
  attributes.bInheritHandle = FALSE;
  // An open of an existing event reports ERROR_ALREADY_EXISTS; a fresh one is
  // not bound to clear what an earlier call left.
  SetLastError(ERROR_SUCCESS);
  HANDLE handle =
      CreateEventW(descriptor != nullptr ? &attributes : nullptr, TRUE, FALSE, WideChars(kernel_name));
  DWORD error = GetLastError();
  if (handle == nullptr && descriptor != nullptr && IsDescriptorRefused(error)) {
    SetLastError(ERROR_SUCCESS);
    handle = CreateEventW(nullptr, TRUE, FALSE, WideChars(kernel_name));
    error = GetLastError();
  }
  if (handle == nullptr) return nullptr;
  if (existed != nullptr) *existed = error == ERROR_ALREADY_EXISTS;
  return Wrap(handle);
}

NamedEventHandle PlatformEnv::OpenNamedEvent(const std::u16string& name) {
  if (!IsUsableName(name)) return nullptr;
  return Wrap(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, WideChars(KernelName(name))));
}

bool PlatformEnv::SignalNamedEvent(NamedEventHandle event) {
  return event != nullptr && SetEvent(event->handle) != 0;
}

bool PlatformEnv::ResetNamedEvent(NamedEventHandle event) {
  return event != nullptr && ResetEvent(event->handle) != 0;
}

EventWait PlatformEnv::PollNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return EventWait::kFailed;
  switch (WaitForSingleObject(event->handle, 0)) {
    case WAIT_OBJECT_0:
      return EventWait::kSignalled;
    case WAIT_TIMEOUT:
      return EventWait::kNotSignalled;
    default:
      return EventWait::kFailed;
  }
}

EventPeek PlatformEnv::PeekNamedEvent(const std::u16string& name, EventAnnouncer* announcer) {
  if (!IsUsableName(name)) return EventPeek::kAbsent;
  // The handle lives for one zero wait; opening waits on nobody. An open
  // that fails otherwise than with ERROR_FILE_NOT_FOUND (no access, another
  // kind of object under the name, a bad name) finds no event that this
  // process could read either.
  HANDLE handle = OpenEventW(SYNCHRONIZE, FALSE, WideChars(KernelName(name)));
  if (handle == nullptr) return EventPeek::kAbsent;
  const DWORD wait = WaitForSingleObject(handle, 0);
  CloseHandle(handle);
  if (wait != WAIT_OBJECT_0) return EventPeek::kNotSignalled;
  // The kernel does not record who set an event.
  if (announcer != nullptr) *announcer = EventAnnouncer();
  return EventPeek::kSignalled;
}

void PlatformEnv::CloseNamedEvent(NamedEventHandle event) {
  if (event == nullptr) return;
  CloseHandle(event->handle);
  delete event;
}

// Kernel events always belong to the session, never to one process.
bool PlatformEnv::IsProcessLocalEvent(NamedEventHandle) { return false; }

SessionFolderReport PlatformEnv::InspectSessionFolder() {
  SessionFolderReport report;
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
    report.path = u"Local\\";  // the name of the session's namespace from within
  } else if (session == 0) {
    report.path = u"\\BaseNamedObjects";  // session 0 uses the global one
  } else {
    report.path = u"\\Sessions\\" + Utf8ToUtf16(std::to_string(session)) + u"\\BaseNamedObjects";
  }
  const std::u16string prefix = SessionPrefix();
  if (!prefix.empty()) report.path += u" (names prefixed " + prefix + u")";
  report.usable = true;
  report.state = u"kernel objects";
  return report;
}

// Kernel events have no guard that a stopped process could hold: creates,
// opens and closes are single system calls.
bool HoldNamedEventGuardForTesting(const std::u16string&) { return false; }

bool BlockNamedEventForTesting(const std::u16string& name) {
  if (!IsUsableName(name)) return false;
  // Left open until the process ends: the name stays taken.
  return ::CreateMutexW(nullptr, FALSE, WideChars(KernelName(name))) != nullptr;
}

}  // namespace popCtrl::platform
