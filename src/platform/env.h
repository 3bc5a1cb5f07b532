// The operating system as the component sees it: one interface, Env.
//
// Everything the module, popctl, the tests and the benchmarks ask of the
// operating system is a call of the Env in force, Env::Get(): the platform's
// own (PlatformEnv, platform_env.h, implemented in posix/ or win32/; one
// instance, made at first use and never destroyed) or one that a test
// installed (ScopedEnv, platform/testing.h). The service headers hold each
// service's types and contract, and its free functions; each free function
// is the call of the same name on Env::Get() and nothing else:
//
//   file.h        files, folders, data-file locks, raw file handles
//   clock.h       the calendar in local time and UTC
//   log_file.h    append-only log files
//   named_event.h named events shared by the processes of a session
//   registry.h    HKEY_LOCAL_MACHINE
//   profile.h     profile (INI) strings as the system's calls read them
//   dynlib.h      shared libraries loaded at run time
//   code_page.h   the ANSI code page
//   process.h     child processes, signals, memory figures
//
// Some calls have no free functions of their own (the whole-file calls, the
// clock, the process's paths and variables): callers write
// Env::Get()->ReadFile(...). Not in the Env are
// the building blocks made before any call and in place: the locks
// (lock.h), the module's process-wide state (module_state.h) and notices
// (notice.h).
//
// Results: no call throws. Files, folders and handles report a Status
// (status.h), mapped from the platform's errors once per platform; the
// registry reports the Win32 codes its interface fixes; the other calls say
// a failure with null, false or an empty text, as each header says. Paths
// are UTF-16 with '/' separators. Ownership is the caller's for everything
// handed out (locks, handles, keys, log files, events, libraries), which it
// gives back by destroying or closing it. Thread-safety: every call may be
// made from any thread at once.
//
// Two calls are policy written once (platform/portable/) over primitives each
// platform gives: WriteFileAtomic and LockDataFile. A wrapper that overrides
// a primitive is therefore seen by them (EnvWrapper forwards only the
// primitives); which primitives they use is said at each.
#ifndef ZPOPCTRL_PLATFORM_ENV_H_
#define ZPOPCTRL_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/dynlib.h"
#include "platform/file.h"
#include "platform/log_file.h"
#include "platform/named_event.h"
#include "platform/portable/buffer.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/status.h"

namespace popCtrl::platform {

class Env {
 public:
  virtual ~Env() = default;

  // The Env in force: the platform's own, or what a test installed.
  static Env* Get();

  // ---- Clock and calendar (clock.h).

  // Calendar time in seconds since 1970-01-01 00:00 UTC.
  virtual int64_t NowSeconds() = 0;
  virtual bool ToLocalCalendar(int64_t seconds, CalendarTime* out) = 0;
  virtual bool ToUtcCalendar(int64_t seconds, CalendarTime* out) = 0;
  virtual int64_t FromLocalCalendar(const CalendarTime& t) = 0;

  // ---- The process and its paths.

  // Full path of the host process's executable; empty when it cannot be had.
  virtual std::u16string ExecutablePath() = 0;
  // Full path of the file of this module's code (the shared library, or the
  // executable it is linked into); empty when it cannot be had.
  virtual std::u16string ModulePath() = 0;
  // The process's environment variable, UTF-8 decoded; empty when unset.
  virtual std::u16string EnvironmentVariable(const char* name) = 0;
  // The process's current directory. (Not named SetCurrentDirectory:
  // <windows.h> makes that a macro, which would rename the slot in some
  // files and not in others.)
  virtual Status SetWorkingDirectory(const std::u16string& path) = 0;
  // The characters that separate the components of a path: "/", and on
  // Windows "\\" as well.
  virtual std::u16string_view PathSeparators() = 0;
  // See the free functions of the same names below.
  virtual bool IsAbsolutePath(const std::u16string& path) = 0;
  virtual Status AbsolutePath(const std::u16string& path, std::u16string* out) = 0;
  virtual uint32_t CurrentThreadId() = 0;
  virtual uint32_t CurrentProcessId() = 0;

  // ---- Whole files and folders (types in file.h).

  // kNotFound when nothing is at the path.
  virtual Status Stat(const std::u16string& path, FileInfo* info) = 0;
  // Reads the whole file into *out. kTooLarge (nothing read) when the file has
  // more than max_bytes; kIoError when it shrinks or fails while being read;
  // kAccessDenied for anything but a regular file (a pipe never blocks).
  virtual Status ReadFile(const std::u16string& path, uint64_t max_bytes, Buffer* out) = 0;
  // Creates an empty file; kAlreadyExists when something is at the path.
  virtual Status CreateNewFile(const std::u16string& path) = 0;
  // Creates the folder and its missing parents; kOk when it exists already.
  virtual Status CreateDirectories(const std::u16string& path) = 0;
  virtual Status RemoveFile(const std::u16string& path) = 0;
  // Renames from to to unless something is at to already (kAlreadyExists).
  virtual Status RenameFileNoReplace(const std::u16string& from, const std::u16string& to) = 0;
  // The entries of the folder whose names start with prefix (every entry for
  // an empty one), as the file system compares names (without regard to case
  // on Windows), in no particular order; "." and ".." are never listed. On
  // failure *entries is empty.
  virtual Status ListFolder(const std::u16string& folder, const std::u16string& prefix,
                            std::vector<FolderEntry>* entries) = 0;
  // See the free function CheckFolderWritable below.
  virtual Status CheckFolderWritable(const std::u16string& folder) = 0;

  // Replaces the file with exactly these bytes: written to a temporary file in
  // the same folder and renamed over the old one, so readers in other
  // processes see the old content or the new, never a torn file. On failure
  // the old file is left as it was and no temporary file stays behind.
  //
  // Policy (portable/atomic_save.cc) over CreateSaveFile, WriteFileHandle,
  // SyncFileHandleData, CloseFileHandle, RenameOver, RemoveFile,
  // RandomNonce and CurrentProcessId. The temporary file is
  // "<path>.tmp.<pid>.<nonce>.<n>": the pid and a random nonce drawn anew in
  // every process tell savers apart, the counter the saves of one process,
  // so that a leftover of a saver that died is never met again by a later
  // one.
  virtual Status WriteFileAtomic(const std::u16string& path, const void* data, size_t n);

  // Takes the exclusive lock that guards every load-change-save of the data
  // file at path: a lock on "<path>.lock", created when missing and left on
  // disk. The lock file gets the data file's mode (without execute bits) and,
  // where the caller may, its group (for root, its owner too), so it is open
  // to the data's writers and to no more users than the data; it is made as
  // the data file will be when there is none yet. It is never followed
  // through a symbolic link, and anything but a regular file there gives
  // kAccessDenied. The folder must exist.
  //
  // Waits as long as the lock keeps changing hands, up to
  // kLockQueueMilliseconds in all (then kQueueTimedOut), but gives kTimedOut
  // once one holder has kept it for kLockWaitMilliseconds without letting go.
  // Each holder that took the lock while others waited leaves a mark in the
  // lock file (past the bytes that are locked), by which the waiters see it
  // change hands; holders that leave none (one that took a lock nobody
  // waited for, an older version of the module) count as one holder.
  //
  // Policy (portable/atomic_save.cc) over AcquireFileLock, ListFolder and
  // RemoveFile: every saver of the data file holds this lock, so temporary
  // files of the data file found while it is held are leftovers of savers
  // that died; the first lock of a path in a process removes them.
  virtual Status LockDataFile(const std::u16string& path, std::unique_ptr<FileLock>* lock);

  // The primitives of the two policies above; the rest of the code calls the
  // policies.
  //
  // Creates a new file at path for writing, exclusively (kAlreadyExists when
  // anything is there). Where a regular file is at replaced (POSIX), the new
  // file takes its permission bits and, where the caller may, its group (for
  // root, its owner too); a failure to do so is passed over. On failure
  // *file is kInvalidFileHandle.
  virtual Status CreateSaveFile(const std::u16string& path, const std::u16string& replaced,
                                FileHandle* file) = 0;
  // Hands the written bytes to the storage device before returning, but not
  // necessarily the file's times (fdatasync): what a save needs before its
  // rename.
  virtual Status SyncFileHandleData(FileHandle file) = 0;
  // Renames from over to, replacing what is there in one step. Where the
  // system cannot replace a file that others hold open (Windows before POSIX
  // rename semantics, Wine), it retries for kLockWaitMilliseconds.
  virtual Status RenameOver(const std::u16string& from, const std::u16string& to) = 0;
  // LockDataFile without the removal of leftovers.
  virtual Status AcquireFileLock(const std::u16string& path, std::unique_ptr<FileLock>* lock) = 0;
  // 64 random bits, drawn from the system's source (or, where it fails, from
  // a clock); they need not be secret, only unlikely to repeat.
  virtual uint64_t RandomNonce() = 0;

  // ---- Raw file handles (file.h).
  virtual Status OpenFileHandle(const std::u16string& path, const FileOpenOptions& options,
                                FileHandle* file) = 0;
  virtual Status ReadFileHandle(FileHandle file, void* buffer, uint32_t count, uint32_t* done) = 0;
  virtual Status WriteFileHandle(FileHandle file, const void* buffer, uint32_t count,
                                 uint32_t* done) = 0;
  virtual Status SeekFileHandle(FileHandle file, int64_t distance, SeekOrigin origin,
                                int64_t* position) = 0;
  virtual Status SetFileHandleSize(FileHandle file, int64_t size) = 0;
  virtual Status GetFileHandleSize(FileHandle file, int64_t* size) = 0;
  virtual Status FlushFileHandle(FileHandle file) = 0;
  virtual Status CloseFileHandle(FileHandle file) = 0;

  // ---- Log files (log_file.h).
  virtual Status OpenLogFile(const std::u16string& path, uint64_t max_kept_bytes,
                             std::string_view preamble_if_empty,
                             std::unique_ptr<LogFile>* file) = 0;

  // ---- Named events (named_event.h).
  virtual NamedEventHandle CreateNamedEvent(const std::u16string& name, bool* existed) = 0;
  virtual NamedEventHandle OpenNamedEvent(const std::u16string& name) = 0;
  virtual bool SignalNamedEvent(NamedEventHandle event) = 0;
  virtual bool ResetNamedEvent(NamedEventHandle event) = 0;
  virtual EventWait PollNamedEvent(NamedEventHandle event) = 0;
  virtual EventPeek PeekNamedEvent(const std::u16string& name, EventAnnouncer* announcer) = 0;
  virtual void CloseNamedEvent(NamedEventHandle event) = 0;
  virtual bool IsProcessLocalEvent(NamedEventHandle event) = 0;
  virtual SessionFolderReport InspectSessionFolder() = 0;

  // ---- HKEY_LOCAL_MACHINE (registry.h).
  virtual int32_t OpenRegistryKey(const std::u16string& path, uint32_t access,
                                  std::unique_ptr<RegistryKey>* key) = 0;
  virtual int32_t CreateRegistryKey(const std::u16string& path, uint32_t access,
                                    std::unique_ptr<RegistryKey>* key, bool* created) = 0;
  virtual std::u16string RegistryHivePath() = 0;
  // Whether the caller may rewrite the hive file at hive_path: create a
  // temporary file in its folder and rename it over the hive, and write the
  // hive and its lock file where they exist. Looks only.
  virtual bool HiveWritable(const std::u16string& hive_path) = 0;

  // ---- Profile strings (profile.h).
  virtual uint32_t ReadProfileString(const std::u16string& section, const std::u16string& key,
                                     const std::u16string& default_value, char16_t* buffer,
                                     uint32_t size, const std::u16string& path) = 0;
  virtual int32_t ReadProfileInt(const std::u16string& section, const std::u16string& key,
                                 int32_t default_value, const std::u16string& path) = 0;

  // ---- Shared libraries (dynlib.h).
  virtual std::u16string SharedLibraryFileName(const std::u16string& name, int major_version) = 0;
  virtual LibraryHandle LoadSharedLibrary(const std::u16string& path, std::string* error) = 0;
  virtual std::u16string LibraryFilePath(LibraryHandle library) = 0;
  virtual void* FindSymbol(LibraryHandle library, const char* name) = 0;
  virtual void FreeSharedLibrary(LibraryHandle library) = 0;
  virtual bool IsSharedLibraryLoaded(const std::u16string& path) = 0;

  // ---- The ANSI code page (code_page.h).
  virtual std::string AnsiCodePageName() = 0;
  virtual void AppendAnsiAsUtf16(const char* bytes, size_t n, std::u16string* out,
                                 bool cr_to_lf) = 0;

  // ---- Processes (process.h).
  virtual ChildProcess StartProcess(const std::vector<std::string>& argv,
                                    const std::vector<std::pair<std::string, std::string>>& env,
                                    const ChildOutput& output) = 0;
  virtual ChildProcess ForkAndRun(const std::function<int()>& body) = 0;
  virtual int WaitProcess(ChildProcess child) = 0;
  virtual void KillProcess(ChildProcess child) = 0;
  virtual void SetProcessEnvironmentVariable(const std::string& name, const char* value) = 0;
  virtual size_t OpenHandleCount() = 0;
  virtual size_t HeapBytesInUse() = 0;
  virtual size_t ResidentBytes() = 0;
  virtual void WriteStandardStreamsAsBytes() = 0;
  virtual std::string SelfExecutable() = 0;
  virtual bool RunsAsSuperuser() = 0;
  virtual void CatchTerminationSignals(volatile int* flag) = 0;
  virtual void SleepMilliseconds(uint32_t ms) = 0;
};

// The platform's own Env, whatever is installed (posix/env_posix.cc,
// win32/env_win32.cc).
Env* DefaultEnv();

// Whether the effective user could create files in the folder: kOk when it
// is a writable folder, or when it is missing and its nearest existing
// parent is one (it would be made); else what stands in the way. Looks only.
Status CheckFolderWritable(const std::u16string& folder);

// Whether the path names its place without the current directory: it
// starts at "/" or, on Windows, at a drive's root ("C:/") or a share
// ("//server/share").
bool IsAbsolutePath(const std::u16string& path);

// *out becomes the path made absolute against the current directory and
// normalised by its text alone, as the platform does it (no link is
// followed): "." and ".." components and repeated separators go, and only a
// root ends in a separator; in the module's form, with "/". kNotFound when
// there is no current directory to start from (it was removed); *out is
// then left alone.
Status AbsolutePath(const std::u16string& path, std::u16string* out);

// Numeric identifier of the calling thread (the kernel's thread id).
uint32_t CurrentThreadId();

// Identifier of the calling process.
uint32_t CurrentProcessId();

// The variables that move the module's folders.
constexpr char kDataRootVariable[] = "ZPOPCTRL_DATA_ROOT";
constexpr char kSessionDirVariable[] = "ZPOPCTRL_SESSION_DIR";

// The folder that value, the value of the environment variable name, names:
// the value when that is an absolute path, without trailing '/' (but for the
// one that makes a root: "/", "C:/"); empty when it is empty. A relative
// value is ignored (empty too): it would name another folder for every
// current directory, which the VIP query changes, and hosts started from
// different folders would not meet. *notice (when not null) then gets the
// line to report, the first time the process meets that value, for the
// caller to report once it holds no lock; it is left alone otherwise.
std::u16string FolderFromVariable(const char* name, std::u16string value,
                                  std::u16string* notice = nullptr);

// Where a host keeps its files: $ZPOPCTRL_DATA_ROOT (read through the Env)
// as FolderFromVariable takes it, when set, else the folder of the host
// executable without its final '/' ("/" for "/host"); empty when neither can
// be had. Looked up afresh at every call.
std::u16string HostDataRoot(std::u16string* notice = nullptr);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_ENV_H_
