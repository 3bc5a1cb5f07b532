// The platform's own Env, declared once for both platforms: each of posix/
// and win32/ defines its calls, by job, in files named as at each group
// below (<job>_posix.cc, <job>_win32.cc), and the build compiles one of the
// two. Each file keeps its internals in an anonymous namespace.
// DefaultEnv() hands out the one instance, which holds no state of its own
// (the state of each job is that file's). For posix/ and win32/ alone.
#ifndef ZPOPCTRL_PLATFORM_PLATFORM_ENV_H_
#define ZPOPCTRL_PLATFORM_PLATFORM_ENV_H_

#include "platform/env.h"

namespace popCtrl::platform {

// Holds no fields, so its calls may come from different callers without sharing anything through
// the object. WriteFileAtomic and LockDataFile are absent here because Env itself defines them in
// portable/atomic_save.cc, built on primitives overridden below. What those two expect of a
// primitive is therefore a rule for both platforms' versions of it.
class PlatformEnv final : public Env {
 public:
  // clock_*.cc
  int64_t NowSeconds() override;
  bool ToLocalCalendar(int64_t seconds, CalendarTime* out) override;
  bool ToUtcCalendar(int64_t seconds, CalendarTime* out) override;
  int64_t FromLocalCalendar(const CalendarTime& t) override;

  // env_*.cc
  std::u16string ExecutablePath() override;
  std::u16string ModulePath() override;
  // The result has no separate mark for an unset variable. FolderFromVariable takes an empty
  // string as nothing configured.
  std::u16string EnvironmentVariable(const char* name) override;
  Status SetWorkingDirectory(const std::u16string& path) override;
  // A set of characters rather than one string: the sweep in atomic_save.cc hands it to
  // find_last_of, so whichever of them comes last ends the folder part.
  std::u16string_view PathSeparators() override;
  // Must answer false for an empty path. FolderFromVariable strips trailing slashes while the
  // shorter path is still absolute, and that answer is what stops it at "/".
  bool IsAbsolutePath(const std::u16string& path) override;
  Status AbsolutePath(const std::u16string& path, std::u16string* out) override;
  uint32_t CurrentThreadId() override;
  // Must give a forked child its own id. TemporaryName compares it with the id its nonce was drawn
  // for, and an id remembered from before the fork would keep the parent's nonce. Zero stands
  // there for no nonce drawn yet.
  uint32_t CurrentProcessId() override;

  // files_*.cc
  Status Stat(const std::u16string& path, FileInfo* info) override;
  Status ReadFile(const std::u16string& path, uint64_t max_bytes, Buffer* out) override;
  Status CreateNewFile(const std::u16string& path) override;
  Status CreateDirectories(const std::u16string& path) override;
  // A failed save calls this for its temporary file and ignores the result, so the caller sees the
  // status of the step that failed first.
  Status RemoveFile(const std::u16string& path) override;
  Status RenameFileNoReplace(const std::u16string& from, const std::u16string& to) override;
  // Entries carry bare names, which the sweep of leftovers appends to the folder. It removes each
  // listed entry that is not a directory without testing the name again, so the prefix has to be
  // honoured here: for "a.dat" it is "a.dat.tmp.".
  Status ListFolder(const std::u16string& folder, const std::u16string& prefix,
                    std::vector<FolderEntry>* entries) override;
  Status CheckFolderWritable(const std::u16string& folder) override;
  // A taken name must come back as kAlreadyExists: WriteFileAtomic then tries a new name, four
  // attempts in all, while another failure ends the save at once. The second path is the file that
  // the save will replace.
  Status CreateSaveFile(const std::u16string& path, const std::u16string& replaced,
                        FileHandle* file) override;
  // The step that makes a save visible. It comes after the temporary file was written, synced and
  // closed; if it fails, the temporary file is removed.
  Status RenameOver(const std::u16string& from, const std::u16string& to) override;
  // Drawn when the process id differs from the one last seen, then reused with a rising counter,
  // so that a later process given the same id still gets other temporary names.
  uint64_t RandomNonce() override;

  // file_lock_*.cc
  Status AcquireFileLock(const std::u16string& path, std::unique_ptr<FileLock>* lock) override;

  // file_handle_*.cc
  Status OpenFileHandle(const std::u16string& path, const FileOpenOptions& options,
                        FileHandle* file) override;
  Status ReadFileHandle(FileHandle file, void* buffer, uint32_t count, uint32_t* done) override;
  // May write less than count and still succeed. WriteAll moves on by done and asks again for the
  // rest, in pieces of at most 1 GiB: 2.5 GiB takes three calls when each one writes its whole
  // piece.
  Status WriteFileHandle(FileHandle file, const void* buffer, uint32_t count,
                         uint32_t* done) override;
  Status SeekFileHandle(FileHandle file, int64_t distance, SeekOrigin origin,
                        int64_t* position) override;
  Status SetFileHandleSize(FileHandle file, int64_t size) override;
  Status GetFileHandleSize(FileHandle file, int64_t* size) override;
  Status FlushFileHandle(FileHandle file) override;
  // Runs between the last write and the close of a save. A failure here prevents the rename, so
  // the old file stays in place.
  Status SyncFileHandleData(FileHandle file) override;
  // The result matters for a save: if the writes went well but the close fails, WriteFileAtomic
  // drops the temporary file and returns kIoError.
  Status CloseFileHandle(FileHandle file) override;

  // log_file_*.cc
  Status OpenLogFile(const std::u16string& path, uint64_t max_kept_bytes,
                     std::string_view preamble_if_empty, std::unique_ptr<LogFile>* file) override;

  // named_event_*.cc
  NamedEventHandle CreateNamedEvent(const std::u16string& name, bool* existed) override;
  NamedEventHandle OpenNamedEvent(const std::u16string& name) override;
  bool SignalNamedEvent(NamedEventHandle event) override;
  bool ResetNamedEvent(NamedEventHandle event) override;
  EventWait PollNamedEvent(NamedEventHandle event) override;
  EventPeek PeekNamedEvent(const std::u16string& name, EventAnnouncer* announcer) override;
  void CloseNamedEvent(NamedEventHandle event) override;
  bool IsProcessLocalEvent(NamedEventHandle event) override;
  // session_folder_posix.cc, named_event_win32.cc
  SessionFolderReport InspectSessionFolder() override;

  // registry_*.cc
  int32_t OpenRegistryKey(const std::u16string& path, uint32_t access,
                          std::unique_ptr<RegistryKey>* key) override;
  int32_t CreateRegistryKey(const std::u16string& path, uint32_t access,
                            std::unique_ptr<RegistryKey>* key, bool* created) override;
  std::u16string RegistryHivePath() override;
  bool HiveWritable(const std::u16string& hive_path) override;

  // profile_*.cc
  uint32_t ReadProfileString(const std::u16string& section, const std::u16string& key,
                             const std::u16string& default_value, char16_t* buffer, uint32_t size,
                             const std::u16string& path) override;
  int32_t ReadProfileInt(const std::u16string& section, const std::u16string& key,
                         int32_t default_value, const std::u16string& path) override;

  // dynlib_*.cc
  std::u16string SharedLibraryFileName(const std::u16string& name, int major_version) override;
  LibraryHandle LoadSharedLibrary(const std::u16string& path, std::string* error) override;
  std::u16string LibraryFilePath(LibraryHandle library) override;
  void* FindSymbol(LibraryHandle library, const char* name) override;
  void FreeSharedLibrary(LibraryHandle library) override;
  bool IsSharedLibraryLoaded(const std::u16string& path) override;

  // code_page_*.cc
  std::string AnsiCodePageName() override;
  void AppendAnsiAsUtf16(const char* bytes, size_t n, std::u16string* out, bool cr_to_lf) override;

  // process_*.cc
  ChildProcess StartProcess(const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const ChildOutput& output) override;
  ChildProcess ForkAndRun(const std::function<int()>& body) override;
  int WaitProcess(ChildProcess child) override;
  void KillProcess(ChildProcess child) override;
  void SetProcessEnvironmentVariable(const std::string& name, const char* value) override;
  size_t OpenHandleCount() override;
  size_t HeapBytesInUse() override;
  size_t ResidentBytes() override;
  void WriteStandardStreamsAsBytes() override;
  std::string SelfExecutable() override;
  bool RunsAsSuperuser() override;
  void CatchTerminationSignals(volatile int* flag) override;
  void SleepMilliseconds(uint32_t ms) override;
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PLATFORM_ENV_H_
