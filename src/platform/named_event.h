// Named manual-reset events shared by the processes of one user's session.
//
// An event is a file in the session's object directory: $ZPOPCTRL_SESSION_DIR
// when set and not empty, else /run/user/<uid>/zpopctrl/ when /run/user/<uid>
// exists, belongs to the user and has mode 0700, else /tmp/zpopctrl-<uid>/.
// The directory is created 0700 and used only when it is a folder of the
// user, checked when a process first uses it (and again whenever
// $ZPOPCTRL_SESSION_DIR changes); one that gives group or others access is
// set to 0700 first (a notice says so). The file name is the event name with
// each UTF-16 unit outside [A-Za-z0-9{}_.-], and a leading '.', written as
// '%' and four upper-case hex digits. Local file systems only.
//
// Where no such directory can be had (a symbolic link, a folder of another
// user, one that cannot be made), events live within the process: the same
// lifetime and states, seen by this process alone, so what it announces
// still holds for its own checks. The first such create gives a notice.
//
// No call waits on another process without bound: a create, an open or a
// close waits at most kLockWaitMilliseconds (platform/file.h) for a process
// that is halfway through one of them on the same event (a create or an open
// then fails, a close leaves a file that reads as no event). A peek never
// waits at all.
//
// What the POSIX form matches: the lifetime (an event exists while some
// process holds a handle on it; a process that ends, even by SIGKILL, gives up
// its handles; opening an event nobody holds fails and creating it starts it
// non-signalled), the manual-reset state, case-sensitive names, and handles
// that no child inherits (after exec, or after fork without exec).
// What it cannot match: there is no blocking wait and nobody is woken (only
// the zero-timeout wait exists), handles cannot be duplicated or inherited on
// purpose, and the Windows security descriptor that opened events to every
// caller and to low-integrity processes has no safe form here: the
// user-private directory stands for it, so only processes of the same user
// can open, set or reset an event.
//
// On Windows an event is a real kernel event in the namespace of the user's
// session, named as given (case-sensitive; a '\' only in a namespace prefix
// such as "Local\" or "Global\"): the lifetime, the state and the bounded
// calls are the kernel's own, so there is no folder, no process-local event
// and no guard, and the last signaller is not known. A peek holds a handle for
// one zero wait. An event the module creates grants full access to the user,
// SYSTEM and the Administrators, not a null DACL (which would let any process
// of the session rewrite its permissions), and carries the low mandatory
// label, so that the user's low-integrity processes can open, set and reset
// it; where that descriptor cannot be built, it gets the default one. When
// $ZPOPCTRL_SESSION_DIR is set, names get a prefix derived from its value,
// so processes given different values (tests side by side) stay apart.
//
// Thread-safety: every call may run on any thread; one handle must not be used
// by two threads at once (different handles may).
#ifndef ZPOPCTRL_PLATFORM_NAMED_EVENT_H_
#define ZPOPCTRL_PLATFORM_NAMED_EVENT_H_

#include <cstdint>
#include <string>

namespace popCtrl::platform {

struct NamedEvent;                     // opaque, owned by whoever got the handle
using NamedEventHandle = NamedEvent*;  // null: no event

// Creates the event, non-signalled, or opens the existing one and keeps its
// state. *existed (when not null) receives whether another handle held the
// event already. Null on failure (refused directory, empty name, a file name
// over 255 bytes, an I/O error); *existed is then untouched.
NamedEventHandle CreateNamedEvent(const std::u16string& name, bool* existed = nullptr);

// Opens an event that some live handle holds; null when none does (the event
// does not exist) or on failure. Never creates the directory.
NamedEventHandle OpenNamedEvent(const std::u16string& name);

// Makes the event signalled / non-signalled for every holder. False on
// failure, also for a handle that a forked child inherited.
bool SignalNamedEvent(NamedEventHandle event);
bool ResetNamedEvent(NamedEventHandle event);

enum class EventWait {
  kSignalled,
  kNotSignalled,  // the wait timed out at once
  kFailed,        // invalid handle, or the state could not be read
};

// The wait with a timeout of zero: reports the state, never blocks.
EventWait PollNamedEvent(NamedEventHandle event);

enum class EventPeek { kAbsent, kNotSignalled, kSignalled };

// Who made a signalled event signalled, for people looking into it; the
// platform may not know (pid 0, empty program).
struct EventAnnouncer {
  uint32_t pid = 0;     // process id of the last signaller
  std::string program;  // its executable's file name
};

// The state of the named event as an open, a zero wait and a close would
// report it, without taking a handle or any lock: it never waits on another
// process, whatever that process is doing. Costs one failed file open when
// the event does not exist. For a signalled event *announcer (when not
// null) gets who signalled it.
EventPeek PeekNamedEvent(const std::u16string& name, EventAnnouncer* announcer = nullptr);

// Closes the handle and frees it; the event vanishes when it was the last
// handle. Null is ignored. In a child forked without exec, closing an
// inherited handle frees the child's copy and leaves the parent's event alone.
void CloseNamedEvent(NamedEventHandle event);

// Whether the handle is on an event of this process alone (see above).
bool IsProcessLocalEvent(NamedEventHandle event);

// The session's object directory as the next create would find it, looked
// at without changing anything.
struct SessionFolderReport {
  std::u16string path;   // where it is looked for
  bool usable = false;   // events there are seen by the user's other processes
  std::u16string state;  // "private", or what is wrong or will be put right
};
SessionFolderReport InspectSessionFolder();

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_NAMED_EVENT_H_
