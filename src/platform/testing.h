// Test hooks into the platform seam. Compiled into the object library but not
// exported from the shared module, so only the tests and tools that link the
// objects can reach them.
#ifndef ZPOPCTRL_PLATFORM_TESTING_H_
#define ZPOPCTRL_PLATFORM_TESTING_H_

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"

namespace popCtrl::platform {

// Installs env as the Env in force (null restores the platform's own). The caller
// keeps ownership and must outlive every use.
void SetEnvForTesting(Env* env);

// The platform's own Env, whatever is installed.
Env* DefaultEnv();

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

// Forwards every call to a target Env; tests override what they break.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  int64_t NowSeconds() override { return target_->NowSeconds(); }
  std::u16string ExecutablePath() override { return target_->ExecutablePath(); }
  std::u16string ModulePath() override { return target_->ModulePath(); }
  Status Stat(const std::u16string& p, FileInfo* i) override { return target_->Stat(p, i); }
  Status ReadFile(const std::u16string& p, uint64_t max, Buffer* out) override {
    return target_->ReadFile(p, max, out);
  }
  Status WriteFileAtomic(const std::u16string& p, const void* d, size_t n) override {
    return target_->WriteFileAtomic(p, d, n);
  }
  Status CreateNewFile(const std::u16string& p) override { return target_->CreateNewFile(p); }
  Status CreateDirectories(const std::u16string& p) override {
    return target_->CreateDirectories(p);
  }
  Status RemoveFile(const std::u16string& p) override { return target_->RemoveFile(p); }
  Status ListFolder(const std::u16string& p, std::vector<std::u16string>* names) override {
    return target_->ListFolder(p, names);
  }
  Status LockDataFile(const std::u16string& p, std::unique_ptr<FileLock>* l) override {
    return target_->LockDataFile(p, l);
  }
  Status RenameFileNoReplace(const std::u16string& from, const std::u16string& to) override {
    return target_->RenameFileNoReplace(from, to);
  }
  std::u16string EnvironmentVariable(const char* name) override {
    return target_->EnvironmentVariable(name);
  }
  Status SetWorkingDirectory(const std::u16string& p) override {
    return target_->SetWorkingDirectory(p);
  }

 protected:
  Env* target() { return target_; }

 private:
  Env* target_;
};

// An Env with a settable clock, executable path and module path; the rest is
// the target's. Set the paths before other threads use the Env.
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
  std::u16string ModulePath() override {
    return module_set_ ? module_ : EnvWrapper::ModulePath();
  }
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
  std::atomic<int64_t> now_{1700000000};            // seconds since 1970
  std::u16string exe_;                              // what ExecutablePath reports
  std::u16string module_;                           // what ModulePath reports once set
  bool module_set_ = false;                         // SetModulePath was called
  std::map<std::string, std::u16string> variables_;  // what EnvironmentVariable reports
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_TESTING_H_
