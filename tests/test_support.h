// Shared pieces of the tests: temporary host folders, files, child processes.
#ifndef ZPOPCTRL_TESTS_TEST_SUPPORT_H_
#define ZPOPCTRL_TESTS_TEST_SUPPORT_H_

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zpopctrl/types.h>

#include "platform/process.h"
#include "platform/testing.h"
#include "utf16_bytes.h"

namespace zpc_test {

// A fresh folder under the system's temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::u16string upath() const;
  std::string Join(const std::string& rel) const { return path_ + "/" + rel; }
  std::u16string UJoin(const std::string& rel) const;

 private:
  std::string path_;
};

// Whole-file helpers in the narrow form; they create missing folders.
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
// The mode bits of what is at path, special bits included, in octal
// ("0644"); not following a symbolic link.
std::string OctalMode(const std::string& path);
// Copies the file over whatever is at to (the C++ library's own overwrite
// fails with mingw-w64).
void CopyFileOver(const std::string& from, const std::string& to);
// Polls until something is at path; false when nothing came within timeout_ms.
bool WaitForFile(const std::string& path, int timeout_ms = 20000);

std::u16string U(const std::string& utf8);
std::string N(const std::u16string& text);

// The platform's file names of the module and of the VIP library
// ("libzpopctrl.so", "zvipcore.dll").
std::string ModuleFile();
std::string VipLibraryFile();

// Text in the form the interfaces take (wchar_t on Windows, same units).
inline const ZPC_WCHAR* Wide(const char16_t* text) {
  return reinterpret_cast<const ZPC_WCHAR*>(text);
}
inline const ZPC_WCHAR* Wide(const std::u16string& text) { return Wide(text.c_str()); }

// Sets an environment variable of this process (null: removes it) and puts
// back what it was at destruction. Children started meanwhile inherit it.
class ScopedEnvVar {
 public:
  ScopedEnvVar(std::string name, const char* value);
  ~ScopedEnvVar();
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;
  void Set(const char* value);

 private:
  std::string name_;
  std::string old_;  // the value before, when had_old_
  bool had_old_ = false;
};

// A host folder with a fake host executable, installed as the Env's
// executable path, and a controlled clock. Restores the real Env at the end.
class HostFixture {
 public:
  HostFixture();
  ~HostFixture();

  popCtrl::platform::ControlledEnv& env() { return env_; }
  const TempDir& dir() const { return dir_; }
  std::string exe() const { return dir_.Join("host.bin"); }

 private:
  TempDir dir_;
  popCtrl::platform::ControlledEnv env_;
  popCtrl::platform::ScopedEnv installed_{&env_};
};

// Child processes: the test binary re-runs itself with --zpc-child=NAME ARGS.
// A child body is registered with ZPC_CHILD(NAME) { ... return exit_code; }.
using ChildBody = std::function<int(const std::vector<std::string>& args)>;
bool RegisterChild(const std::string& name, ChildBody body);
int RunChildIfAsked(int argc, char** argv);  // -1 when not a child run

popCtrl::platform::ChildProcess StartChild(
    const std::string& name, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env = {});
// Starts the child and waits for its exit code.
int RunChild(const std::string& name, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env = {});

// Runs program with args split at spaces (no quoting), its standard output
// and error written to the files; returns its exit code.
int RunProgram(const std::string& program, const std::string& args, const std::string& out_path,
               const std::string& err_path,
               const std::vector<std::pair<std::string, std::string>>& env = {});
// The same with the arguments as given, blanks and all.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& out_path, const std::string& err_path,
               const std::vector<std::pair<std::string, std::string>>& env = {});

// Another process that holds the lock of the data file at path (as another
// user holding "<path>.lock" would) from construction until destruction.
// With kFaked it also keeps changing the holder's mark in the lock file, as
// if the lock went from hand to hand (a hostile holder with write access).
class LockHolder {
 public:
  enum class Handovers { kNone, kFaked };
  explicit LockHolder(const std::string& data_path, Handovers handovers = Handovers::kNone);
  ~LockHolder();  // lets go and waits for the holder to end
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return holding_; }

 private:
  TempDir signals_;                     // ready and stop files
  popCtrl::platform::ChildProcess child_;
  bool holding_ = false;                // the child said it has the lock
};

// Milliseconds of the monotonic clock since an arbitrary start.
int64_t MonotonicMs();

// Collects the notices of the seam and the store (platform/notice.h) while it
// lives. One at a time.
class NoticeRecorder {
 public:
  NoticeRecorder();
  ~NoticeRecorder();
  NoticeRecorder(const NoticeRecorder&) = delete;
  NoticeRecorder& operator=(const NoticeRecorder&) = delete;
  // The notices so far, UTF-8.
  std::vector<std::string> notices() const;
};

}  // namespace zpc_test

#define ZPC_CHILD(name)                                                     \
  static int ZpcChild_##name(const std::vector<std::string>& args);        \
  static const bool zpc_child_registered_##name =                          \
      ::zpc_test::RegisterChild(#name, ZpcChild_##name);                    \
  static int ZpcChild_##name([[maybe_unused]] const std::vector<std::string>& args)

#endif  // ZPOPCTRL_TESTS_TEST_SUPPORT_H_
