// What tests may do to the seam: install an Env of their own for a scope,
// wrap the platform's to break or watch single calls, and act on the
// platform where no call of the module would (hold a guard, take a name,
// change users).
//
// Compiled into the object library but not exported from the shared module,
// so only the tests, benchmarks, fuzz targets and tools that link the
// objects can reach it. An installed Env is the caller's, and must outlive
// its ScopedEnv and every call made while it is installed.
#ifndef ZPOPCTRL_PLATFORM_TESTING_H_
#define ZPOPCTRL_PLATFORM_TESTING_H_

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/lock.h"

namespace popCtrl::platform {

// Installs env as the Env in force while it lives, then puts back the one
// in force before it: installers nest, the last made going first. Not for
// use from several threads at once (the calls of the installed Env are).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;  // the Env installed before, or null for the platform's own
};

// Forwards every primitive call to a target Env; a test overrides only what
// it breaks or watches. The two policies (WriteFileAtomic, LockDataFile) are
// not forwarded: they run here, over this wrapper's primitives, so that an
// override of a primitive is seen by them too.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}

  int64_t NowSeconds() override { return target_->NowSeconds(); }
  bool ToLocalCalendar(int64_t s, CalendarTime* out) override {
    return target_->ToLocalCalendar(s, out);
  }
  bool ToUtcCalendar(int64_t s, CalendarTime* out) override {
    return target_->ToUtcCalendar(s, out);
  }
  int64_t FromLocalCalendar(const CalendarTime& t) override {
    return target_->FromLocalCalendar(t);
  }

  std::u16string ExecutablePath() override { return target_->ExecutablePath(); }
  std::u16string ModulePath() override { return target_->ModulePath(); }
  std::u16string EnvironmentVariable(const char* name) override {
    return target_->EnvironmentVariable(name);
  }
  Status SetWorkingDirectory(const std::u16string& p) override {
    return target_->SetWorkingDirectory(p);
  }
  std::u16string_view PathSeparators() override { return target_->PathSeparators(); }
  bool IsAbsolutePath(const std::u16string& p) override { return target_->IsAbsolutePath(p); }
  Status AbsolutePath(const std::u16string& p, std::u16string* out) override {
    return target_->AbsolutePath(p, out);
  }
  uint32_t CurrentThreadId() override { return target_->CurrentThreadId(); }
  uint32_t CurrentProcessId() override { return target_->CurrentProcessId(); }

  Status Stat(const std::u16string& p, FileInfo* i) override { return target_->Stat(p, i); }
  Status ReadFile(const std::u16string& p, uint64_t max, Buffer* out) override {
    return target_->ReadFile(p, max, out);
  }
  Status CreateNewFile(const std::u16string& p) override { return target_->CreateNewFile(p); }
  Status CreateDirectories(const std::u16string& p) override {
    return target_->CreateDirectories(p);
  }
  Status RemoveFile(const std::u16string& p) override { return target_->RemoveFile(p); }
  Status RenameFileNoReplace(const std::u16string& from, const std::u16string& to) override {
    return target_->RenameFileNoReplace(from, to);
  }
  Status ListFolder(const std::u16string& folder, const std::u16string& prefix,
                    std::vector<FolderEntry>* entries) override {
    return target_->ListFolder(folder, prefix, entries);
  }
  Status CheckFolderWritable(const std::u16string& folder) override {
    return target_->CheckFolderWritable(folder);
  }
  Status CreateSaveFile(const std::u16string& p, const std::u16string& replaced,
                        FileHandle* file) override {
    return target_->CreateSaveFile(p, replaced, file);
  }
  Status SyncFileHandleData(FileHandle file) override { return target_->SyncFileHandleData(file); }
  Status RenameOver(const std::u16string& from, const std::u16string& to) override {
    return target_->RenameOver(from, to);
  }
  Status AcquireFileLock(const std::u16string& p, std::unique_ptr<FileLock>* lock) override {
    return target_->AcquireFileLock(p, lock);
  }
  uint64_t RandomNonce() override { return target_->RandomNonce(); }

  Status OpenFileHandle(const std::u16string& p, const FileOpenOptions& options,
                        FileHandle* file) override {
    return target_->OpenFileHandle(p, options, file);
  }
  Status ReadFileHandle(FileHandle file, void* buffer, uint32_t count, uint32_t* done) override {
    return target_->ReadFileHandle(file, buffer, count, done);
  }
  Status WriteFileHandle(FileHandle file, const void* buffer, uint32_t count,
                         uint32_t* done) override {
    return target_->WriteFileHandle(file, buffer, count, done);
  }
  Status SeekFileHandle(FileHandle file, int64_t distance, SeekOrigin origin,
                        int64_t* position) override {
    return target_->SeekFileHandle(file, distance, origin, position);
  }
  Status SetFileHandleSize(FileHandle file, int64_t size) override {
    return target_->SetFileHandleSize(file, size);
  }
  Status GetFileHandleSize(FileHandle file, int64_t* size) override {
    return target_->GetFileHandleSize(file, size);
  }
  Status FlushFileHandle(FileHandle file) override { return target_->FlushFileHandle(file); }
  Status CloseFileHandle(FileHandle file) override { return target_->CloseFileHandle(file); }

  Status OpenLogFile(const std::u16string& p, uint64_t max_kept_bytes,
                     std::string_view preamble_if_empty, std::unique_ptr<LogFile>* file) override {
    return target_->OpenLogFile(p, max_kept_bytes, preamble_if_empty, file);
  }

  NamedEventHandle CreateNamedEvent(const std::u16string& name, bool* existed) override {
    return target_->CreateNamedEvent(name, existed);
  }
  NamedEventHandle OpenNamedEvent(const std::u16string& name) override {
    return target_->OpenNamedEvent(name);
  }
  bool SignalNamedEvent(NamedEventHandle event) override {
    return target_->SignalNamedEvent(event);
  }
  bool ResetNamedEvent(NamedEventHandle event) override { return target_->ResetNamedEvent(event); }
  EventWait PollNamedEvent(NamedEventHandle event) override {
    return target_->PollNamedEvent(event);
  }
  EventPeek PeekNamedEvent(const std::u16string& name, EventAnnouncer* announcer) override {
    return target_->PeekNamedEvent(name, announcer);
  }
  void CloseNamedEvent(NamedEventHandle event) override { target_->CloseNamedEvent(event); }
  bool IsProcessLocalEvent(NamedEventHandle event) override {
    return target_->IsProcessLocalEvent(event);
  }
  SessionFolderReport InspectSessionFolder() override { return target_->InspectSessionFolder(); }

  int32_t OpenRegistryKey(const std::u16string& p, uint32_t access,
                          std::unique_ptr<RegistryKey>* key) override {
    return target_->OpenRegistryKey(p, access, key);
  }
  int32_t CreateRegistryKey(const std::u16string& p, uint32_t access,
                            std::unique_ptr<RegistryKey>* key, bool* created) override {
    return target_->CreateRegistryKey(p, access, key, created);
  }
  std::u16string RegistryHivePath() override { return target_->RegistryHivePath(); }
  bool HiveWritable(const std::u16string& hive_path) override {
    return target_->HiveWritable(hive_path);
  }

  uint32_t ReadProfileString(const std::u16string& section, const std::u16string& key,
                             const std::u16string& default_value, char16_t* buffer, uint32_t size,
                             const std::u16string& p) override {
    return target_->ReadProfileString(section, key, default_value, buffer, size, p);
  }
  int32_t ReadProfileInt(const std::u16string& section, const std::u16string& key,
                         int32_t default_value, const std::u16string& p) override {
    return target_->ReadProfileInt(section, key, default_value, p);
  }

  std::u16string SharedLibraryFileName(const std::u16string& name, int major_version) override {
    return target_->SharedLibraryFileName(name, major_version);
  }
  LibraryHandle LoadSharedLibrary(const std::u16string& p, std::string* error) override {
    return target_->LoadSharedLibrary(p, error);
  }
  std::u16string LibraryFilePath(LibraryHandle library) override {
    return target_->LibraryFilePath(library);
  }
  void* FindSymbol(LibraryHandle library, const char* name) override {
    return target_->FindSymbol(library, name);
  }
  void FreeSharedLibrary(LibraryHandle library) override { target_->FreeSharedLibrary(library); }
  bool IsSharedLibraryLoaded(const std::u16string& p) override {
    return target_->IsSharedLibraryLoaded(p);
  }

  std::string AnsiCodePageName() override { return target_->AnsiCodePageName(); }
  void AppendAnsiAsUtf16(const char* bytes, size_t n, std::u16string* out, bool cr_to_lf) override {
    target_->AppendAnsiAsUtf16(bytes, n, out, cr_to_lf);
  }

  ChildProcess StartProcess(const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const ChildOutput& output) override {
    return target_->StartProcess(argv, env, output);
  }
  ChildProcess ForkAndRun(const std::function<int()>& body) override {
    return target_->ForkAndRun(body);
  }
  int WaitProcess(ChildProcess child) override { return target_->WaitProcess(child); }
  void KillProcess(ChildProcess child) override { target_->KillProcess(child); }
  void SetProcessEnvironmentVariable(const std::string& name, const char* value) override {
    target_->SetProcessEnvironmentVariable(name, value);
  }
  size_t OpenHandleCount() override { return target_->OpenHandleCount(); }
  size_t HeapBytesInUse() override { return target_->HeapBytesInUse(); }
  size_t ResidentBytes() override { return target_->ResidentBytes(); }
  void WriteStandardStreamsAsBytes() override { target_->WriteStandardStreamsAsBytes(); }
  std::string SelfExecutable() override { return target_->SelfExecutable(); }
  bool RunsAsSuperuser() override { return target_->RunsAsSuperuser(); }
  void CatchTerminationSignals(volatile int* flag) override {
    target_->CatchTerminationSignals(flag);
  }
  void SleepMilliseconds(uint32_t ms) override { target_->SleepMilliseconds(ms); }

 protected:
  Env* target() { return target_; }

 private:
  Env* target_;  // the caller's; outlives the wrapper
};

// An Env with a settable clock, executable path, module path and
// environment; the rest is the target's. Set the paths and variables before
// other threads use the Env.
class ControlledEnv : public EnvWrapper {
 public:
  explicit ControlledEnv(Env* target = DefaultEnv()) : EnvWrapper(target) {}
  void SetNow(int64_t seconds) { now_.store(seconds); }
  void Advance(int64_t seconds) { now_.fetch_add(seconds); }
  void SetExecutablePath(std::u16string path) { exe_ = std::move(path); }
  // Until this is called, ModulePath is the target's.
  void SetModulePath(std::u16string path) {
    module_ = std::move(path);
    module_set_ = true;
  }

  int64_t NowSeconds() override { return now_.load(); }
  std::u16string ExecutablePath() override { return exe_; }
  std::u16string ModulePath() override { return module_set_ ? module_ : EnvWrapper::ModulePath(); }
  // Only what SetVariable set, so that the caller's own environment cannot
  // change a test.
  void SetVariable(const std::string& name, std::u16string value) {
    variables_[name] = std::move(value);
  }
  std::u16string EnvironmentVariable(const char* name) override {
    auto it = variables_.find(name);
    return it == variables_.end() ? std::u16string() : it->second;
  }

 private:
  std::atomic<int64_t> now_{1700000000};             // seconds since 1970
  std::u16string exe_;                               // what ExecutablePath reports
  std::u16string module_;                            // what ModulePath reports once set
  bool module_set_ = false;                          // SetModulePath was called
  std::map<std::string, std::u16string> variables_;  // what EnvironmentVariable reports
};

// Counts the calls of the file services and fails those a test names, by
// their number, so that a test can fail the Nth call of a kind (once, a few
// times, or from then on) and raise N until a run injects nothing: every
// error path of a sequence of calls then runs once. A failed call reports
// the fault's status without reaching the target (HiveWritable answers
// false); everything else goes to the target. Thread-safe.
class FaultInjectingEnv : public EnvWrapper {
 public:
  enum class Call {
    // Reading.
    kStat,
    kReadFile,
    kListFolder,
    // Making, moving and removing.
    kCreateDirectories,
    kCreateNewFile,
    kRenameFileNoReplace,
    kRemoveFile,
    // Saving: the policy, whose own calls are counted as well, and those.
    kWriteFileAtomic,
    kCreateSaveFile,
    kWriteFileHandle,
    kSyncFileHandleData,
    kCloseFileHandle,  // a failed close still closes the handle
    kRenameOver,
    // Locking: the policy (which removes leftovers) and the lock itself.
    kLockDataFile,
    kAcquireFileLock,
    // Whether the hive may be rewritten.
    kHiveWritable,
    kCount,
  };

  struct Fault {
    int nth = 1;                       // the first call to fail, counted from Inject (1: the next)
    int count = 0;                     // how many calls fail from the nth on; 0: every one
    Status status = Status::kIoError;  // what a failed call reports
    std::u16string path;  // when not empty, only calls on this path count (never a handle's)
  };

  explicit FaultInjectingEnv(Env* target = DefaultEnv()) : EnvWrapper(target) {}

  // Sets the fault of call, replacing the one set before.
  void Inject(Call call, const Fault& fault);
  // Takes every fault away; the counts stay.
  void Clear();
  // Calls of that kind so far, on any path, failed or not.
  int Calls(Call call) const { return calls_[static_cast<size_t>(call)].load(); }
  // Calls of that kind made to fail so far.
  int Failures(Call call) const { return failures_[static_cast<size_t>(call)].load(); }

  // The calls, in the order of Call.
  Status Stat(const std::u16string& p, FileInfo* i) override;
  Status ReadFile(const std::u16string& p, uint64_t max, Buffer* out) override;
  Status ListFolder(const std::u16string& folder, const std::u16string& prefix,
                    std::vector<FolderEntry>* entries) override;

  Status CreateDirectories(const std::u16string& p) override;
  Status CreateNewFile(const std::u16string& p) override;
  Status RenameFileNoReplace(const std::u16string& from, const std::u16string& to) override;
  Status RemoveFile(const std::u16string& p) override;

  Status WriteFileAtomic(const std::u16string& p, const void* data, size_t n) override;
  // Its path is the file being replaced.
  Status CreateSaveFile(const std::u16string& p, const std::u16string& replaced,
                        FileHandle* file) override;
  Status WriteFileHandle(FileHandle file, const void* buffer, uint32_t count,
                         uint32_t* done) override;
  Status SyncFileHandleData(FileHandle file) override;
  Status CloseFileHandle(FileHandle file) override;
  Status RenameOver(const std::u16string& from, const std::u16string& to) override;

  Status LockDataFile(const std::u16string& p, std::unique_ptr<FileLock>* lock) override;
  Status AcquireFileLock(const std::u16string& p, std::unique_ptr<FileLock>* lock) override;

  bool HiveWritable(const std::u16string& hive_path) override;

 private:
  struct Armed {
    Fault fault;
    int seen = 0;        // matching calls since Inject
    bool armed = false;  // a fault is set
  };

  // Counts the call; kOk when it goes through, else the status it fails with.
  Status Check(Call call, const std::u16string& path);

  mutable Lock lock_;
  std::array<Armed, static_cast<size_t>(Call::kCount)> armed_{};  // under lock_
  std::array<std::atomic<int>, static_cast<size_t>(Call::kCount)> calls_{};
  std::array<std::atomic<int>, static_cast<size_t>(Call::kCount)> failures_{};
};

// Takes the guard of the event's file and keeps it until the process ends,
// as a process stopped in the middle of a create, open or close would. False
// when the event's file cannot be had.
bool HoldNamedEventGuardForTesting(const std::u16string& name);

// Puts an object of another kind under the event's name (a folder where the
// event's file goes, on Windows a mutex of that name), so that every create
// and open of the event fails from now on, as when something else took the
// name. Kept until the process ends (the folder until the session folder is
// removed). False when it cannot be done.
bool BlockNamedEventForTesting(const std::u16string& name);

// The least that a look at the named event can cost, for the benchmarks to
// set beside PeekNamedEvent: the callable opens the event's file and, when
// there is one, asks whether another handle holds it, reads its state and
// closes it (no name escaping, no directory lookup: both are done here, once).
// It returns whether a holder was found. Null without a session folder.
std::function<bool()> NamedEventProbeForTesting(const std::u16string& name);

// Users, groups and the umask, for the tests of a data root that the users
// of a group share. POSIX only: on Windows each reports failure.
struct FileOwner {
  uint32_t uid = 0;
  uint32_t gid = 0;
};
bool IsSuperUserForTesting();
bool GetFileOwnerForTesting(const std::u16string& path, FileOwner* owner);
bool SetFileOwnerForTesting(const std::u16string& path, FileOwner owner);
// Sets the process's umask (the bits new files and folders are made without).
bool SetUmaskForTesting(uint32_t mask);
// Makes the process the user uid with the primary group gid and the
// supplementary groups, for good (a root process only).
bool BecomeUserForTesting(uint32_t uid, uint32_t gid, const std::vector<uint32_t>& groups);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_TESTING_H_
