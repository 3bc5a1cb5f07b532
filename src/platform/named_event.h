// Named manual-reset events shared by the processes of one user's session.
//
// An event is a file in the session's object directory: $ZPOPCTRL_SESSION_DIR
// when set and not empty, else /run/user/<uid>/zpopctrl/ when /run/user/<uid>
// exists, belongs to the user and has mode 0700, else /tmp/zpopctrl-<uid>/.
// The directory is created 0700 and used only when it belongs to the user and
// gives group and others no access, checked when a process first uses it (and
// again whenever $ZPOPCTRL_SESSION_DIR changes); otherwise every create and
// open fails. The file name is the event name with each UTF-16 unit outside
// [A-Za-z0-9{}_.-], and a leading '.', written as '%' and four upper-case hex
// digits. Local file systems only.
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
// Thread-safety: every call may run on any thread; one handle must not be used
// by two threads at once (different handles may).
#ifndef ZPOPCTRL_PLATFORM_NAMED_EVENT_H_
#define ZPOPCTRL_PLATFORM_NAMED_EVENT_H_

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
// does not exist) or on failure. Never creates the directory. Costs one failed
// file open when the event does not exist.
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

// Closes the handle and frees it; the event vanishes when it was the last
// handle. Null is ignored. In a child forked without exec, closing an
// inherited handle frees the child's copy and leaves the parent's event alone.
void CloseNamedEvent(NamedEventHandle event);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_NAMED_EVENT_H_
