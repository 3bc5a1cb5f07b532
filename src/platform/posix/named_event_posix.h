// The pieces that the files of the POSIX named events share; for posix/
// alone. By job:
//
//   named_event_posix.cc     the calls: create, open, signal, reset, poll,
//                            peek and close, by the guard protocol below
//   event_file_posix.cc      the event file: its name, header, state and
//                            announcer record, and its byte locks
//   session_folder_posix.cc  which folder holds the event files, and whether
//                            it may
//   local_events_posix.cc    events of this process alone, where no folder
//                            may
//   event_handles_posix.cc   the live handles of this process, and what a
//                            fork does to them
//
// An event is a file in the session folder. Each handle is its own open
// file description holding a shared OFD lock on the holder byte, so the
// kernel's lock table knows who holds the event and drops a holder whose
// process dies. Create, open and close take an exclusive OFD lock on the
// guard byte while they ask F_OFD_GETLK whether another description holds
// the holder byte and act on the answer. The state is one byte of the
// file's header.
//
// The guard is waited for only so long: a process stopped while holding it
// must not stall the others. A create or an open that cannot have it fails;
// a close that cannot have it leaves the file behind, which then reads as an
// event nobody holds. A peek takes no lock at all: it reads who holds the
// holder byte and the state as they are.
#ifndef ZPOPCTRL_PLATFORM_POSIX_NAMED_EVENT_POSIX_H_
#define ZPOPCTRL_PLATFORM_POSIX_NAMED_EVENT_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/named_event.h"
#include "platform/portable/lock_wait.h"
#include "platform/posix/posix_io.h"

namespace popCtrl::platform {

namespace named_events {

// ---- The event file (event_file_posix.cc).

constexpr off_t kHolderByte = 0;   // shared lock: one per handle
constexpr off_t kGuardByte = 1;    // exclusive lock: create, open, close
constexpr off_t kStateOffset = 5;  // 0 non-signalled, 1 signalled
// After the header: the pid of the last signaller (4 bytes, little-endian)
// and its program's file name, NUL-padded. Written with each signal, for
// whoever looks into an event; nothing depends on it.
constexpr off_t kAnnouncerOffset = 8;
constexpr size_t kAnnouncerBytes = 64;
constexpr mode_t kEventFileMode = S_ISVTX | S_IRUSR | S_IWUSR;  // 01600: cleaners skip it

// The file name of the event: each UTF-16 unit outside [A-Za-z0-9{}_.-],
// and a leading '.', as '%' and four upper-case hex digits. Empty when the
// name cannot be a file name (over 255 bytes).
std::string EscapedFileName(const std::u16string& name);

// Empties the file and writes the header of a fresh event (non-signalled),
// with the event file's mode. False on failure.
bool WriteFreshHeader(int fd);

// Writes the state byte; when signalled, this process's announcer record
// before it, so that a peek that sees the state sees who set it. False when
// the state could not be written.
bool WriteEventState(int fd, char value);

// The state byte as a zero wait reports it.
EventWait ReadEventState(int fd);

// The state of the open event file as a peek reports it (the holders are
// the caller's to look at first); *announcer (when not null) gets who
// signalled a signalled event.
EventPeek ReadPeekedState(int fd, EventAnnouncer* announcer);

// This process as the announcer of its own signals.
void ThisProcessAsAnnouncer(EventAnnouncer* out);

// Takes (or drops, with F_UNLCK) an OFD lock on one byte, waiting at most
// bound_ms for another holder; 0 tries once.
LockWait SetLock(int fd, short type, off_t byte, uint32_t bound_ms);

// The other holders of the event: every handle's description but the
// caller's.
inline ByteHolders OtherHolders(int fd) { return OfdByteHolders(fd, kHolderByte); }

// ---- The session folder (session_folder_posix.cc).

struct SessionDir {
  explicit SessionDir(int dir_fd) : fd(dir_fd) {}
  ~SessionDir() { ::close(fd); }
  SessionDir(const SessionDir&) = delete;
  SessionDir& operator=(const SessionDir&) = delete;
  int fd;  // O_DIRECTORY descriptor, checked for owner and mode
};

// The result of looking for the session folder.
struct DirLookup {
  int fd = -1;                  // usable directory, or -1
  std::string path;             // where it was looked for
  std::u16string problem;       // why it cannot be used (fd -1 and it exists)
  bool missing = false;         // nothing there (and not created)
  std::u16string made_private;  // the old mode, when a wider one was set to 0700
};

// Notices found under the table's lock, given once it is released.
using Notices = std::vector<std::u16string>;
void Report(const Notices& notices);

// Whether the open folder has been removed.
bool IsDeleted(int dir_fd);

// ---- The process's table of events (event_handles_posix.cc).

// An event of this process alone, used where no private directory exists.
struct LocalEvent {
  int holders = 0;         // open handles
  bool signalled = false;  // the manual-reset state
};

// The live handles, the process-local events and the cached directory. One
// mutex guards them all and is held across fork(), so a child never
// inherits it locked.
struct EventTable {
  std::mutex lock;
  NamedEvent* handles = nullptr;                   // head of the list of live handles
  std::map<std::string, LocalEvent> local_events;  // by file name; only while held
  bool local_noticed = false;                      // the notice of local events was given
  std::string dir_env;  // $ZPOPCTRL_SESSION_DIR the cached directory was chosen by; empty: none
  std::shared_ptr<SessionDir> dir;  // null until a usable one is found

  EventTable();
  // At unload: the cached directory is closed (once no handle holds it).
  // Live handles and their events stay as they are: they belong to objects
  // a host has not released.
  void Release();
};

// The process's one table, made at first use and never destroyed: handles
// may close at exit.
EventTable& Table();

// ---- The session folder, cached in the table (session_folder_posix.cc).

// The session folder for the environment in force; null when none is usable
// (then *lookup says why). Caller holds table.lock.
std::shared_ptr<SessionDir> SessionDirLocked(EventTable& table, bool create, DirLookup* lookup,
                                             Notices* notices);
// The session folder as an open finds it, its notices reported; null when
// none is usable.
std::shared_ptr<SessionDir> SessionDirForOpen();

}  // namespace named_events

struct NamedEvent {
  int fd = -1;  // own open file description; -1 once invalid or local
  std::shared_ptr<named_events::SessionDir> dir;  // where the file lives
  std::string file_name;                          // escaped event name
  named_events::LocalEvent* local = nullptr;      // the process-local event instead of a file
  dev_t dev = 0;               // the file's device and inode, once its holder byte is
  ino_t ino = 0;               // held (0: not yet); under EventTable::lock
  NamedEvent* prev = nullptr;  // links of the list of live handles
  NamedEvent* next = nullptr;
};

namespace named_events {

// ---- Live handles (event_handles_posix.cc).

// Opens the file into a new handle on the live list; null with *error set
// on failure. The descriptor is opened under the table's lock so that no
// fork can copy it untracked.
NamedEvent* OpenTracked(EventTable& table, const std::shared_ptr<SessionDir>& dir,
                        const std::string& file_name, bool create, int* error);
// Closes the descriptor (dropping its locks) and frees the handle.
void DiscardTracked(EventTable& table, NamedEvent* e);
// Whether another live handle of this process is on the file of e (taken
// up, so holding its holder byte): then e is not the last holder, and its
// close removes nothing. Caller holds table.lock.
bool HeldByAnotherHandle(const EventTable& table, const NamedEvent& e);
// Puts the handle on the live list / takes it off. Caller holds table.lock.
void Link(EventTable& table, NamedEvent* e);
void Unlink(EventTable& table, NamedEvent* e);

// ---- Process-local events (local_events_posix.cc). Each call takes
// table.lock unless said otherwise.

// A handle on the process-local event of that name: created non-signalled
// when create is set and nobody holds it; null for an open of an event this
// process does not hold. Caller holds table.lock.
NamedEvent* AcquireLocal(EventTable& table, const std::string& file_name, bool create,
                         bool* existed);
// Gives up the handle's hold on its local event (which goes with its last
// holder) and takes it off the live list. Caller holds table.lock.
void ReleaseLocal(EventTable& table, NamedEvent* e);
// The state of the handle's local event: set, or read as a zero wait.
bool WriteLocalState(NamedEvent* e, char value);
EventWait ReadLocalState(const NamedEvent* e);
// The state of the local event of that name as a peek reports it; false
// when this process holds no such event. Caller holds table.lock.
bool PeekLocal(const EventTable& table, const std::string& file_name, EventAnnouncer* announcer,
               EventPeek* peek);

}  // namespace named_events

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_POSIX_NAMED_EVENT_POSIX_H_
