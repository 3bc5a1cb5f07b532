/*
 * Builds the surroundings a test needs and undoes them through destructors: temporary folders,
 * environment variables, a host with its own Env, child processes and captured notices. A child is
 * this same binary started with a flag and a name; RunChildIfAsked looks the name up in a map that
 * static initializers filled before main. LockHolder builds on this, talking to its child only
 * through two files, one saying the lock is held and one telling it to stop. Captured notices sit
 * in a global list behind a mutex.
 */
#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/notice.h"
#include "platform/process.h"
#include "platform/portable/utf.h"
#include "store/data_paths.h"

namespace zpc_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    // create_directory returns true only when it made the folder itself, so a name already taken
    // leads to another draw and two objects never share a folder.
    const fs::path p = base / ("zpctest-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p.generic_string();  // '/' separators, as the module's paths have
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnvVar::ScopedEnvVar(std::string name, const char* value) : name_(std::move(name)) {
  // The old value is copied before Set runs, because changing the environment may invalidate the
  // pointer from getenv. had_old_ keeps a variable that was set but empty apart from one that was
  // absent.
  const char* old = std::getenv(name_.c_str());
  had_old_ = old != nullptr;
  if (had_old_) old_ = old;
  Set(value);
}

ScopedEnvVar::~ScopedEnvVar() { Set(had_old_ ? old_.c_str() : nullptr); }

void ScopedEnvVar::Set(const char* value) {
  popCtrl::platform::SetProcessEnvironmentVariable(name_, value);
}

int RunProgram(const std::string& program, const std::string& args, const std::string& out_path,
               const std::string& err_path,
               const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> words;
  std::istringstream in(args);
  // Extraction skips runs of white space, so doubled blanks never produce an empty argument.
  for (std::string word; in >> word;) words.push_back(word);
  return RunProgram(program, words, out_path, err_path, env);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& out_path, const std::string& err_path,
               const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return popCtrl::platform::WaitProcess(
      popCtrl::platform::StartProcess(argv, env, {out_path, err_path}));
}

std::string ModuleFile() { return N(popCtrl::platform::SharedLibraryFileName(u"zpopctrl")); }
std::string VipLibraryFile() { return N(popCtrl::platform::SharedLibraryFileName(u"zvipcore")); }

std::u16string TempDir::upath() const { return U(path_); }
std::u16string TempDir::UJoin(const std::string& rel) const { return U(Join(rel)); }

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string OctalMode(const std::string& path) {
  // The mask leaves at most 07777, so four digits and the terminator fit.
  char text[8];
  std::snprintf(text, sizeof text, "%04o",
                static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask));
  return text;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void CopyFileOver(const std::string& from, const std::string& to) {
  std::error_code ec;
  // A failed removal is ignored here because a missing target is normal; if the old file is still
  // there, copy_file throws.
  fs::remove(to, ec);
  fs::copy_file(from, to);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool WaitForFile(const std::string& path, int timeout_ms) {
  // Counts the sleeps asked for, not real time, and looks once more before giving up: a timeout of
  // 10 checks at 0, 5 and 10, and a timeout of 0 checks once.
  for (int waited = 0; !Exists(path); waited += 5) {
    if (waited >= timeout_ms) return false;
    popCtrl::platform::SleepMilliseconds(5);
  }
  return true;
}

std::u16string U(const std::string& utf8) { return popCtrl::platform::Utf8ToUtf16(utf8); }
std::string N(const std::u16string& text) { return popCtrl::platform::Utf16ToUtf8(text); }

HostFixture::HostFixture() {
  WriteBytes(exe(), "");
  env_.SetExecutablePath(U(exe()));
  popCtrl::ResetDataRoot();
}

// The body runs before the members are destroyed, so this reset happens while the controlled Env
// is still installed and the folder still exists.
HostFixture::~HostFixture() { popCtrl::ResetDataRoot(); }

namespace {
std::map<std::string, ChildBody>& Children() {
  // A function-local static is built on first use, so registrations from other source files work
  // whatever order their initializers run in.
  static std::map<std::string, ChildBody> children;
  return children;
}
constexpr char kChildFlag[] = "--zpc-child=";
}  // namespace

bool RegisterChild(const std::string& name, ChildBody body) {
  // A second registration under the same name replaces the first. The result exists so that a
  // static bool can be initialized from this call.
  Children()[name] = std::move(body);
  return true;
}

int RunChildIfAsked(int argc, char** argv) {
  // rfind with position 0 is a prefix test. Bodies must return zero or more, since main takes a
  // negative result as a normal test run.
  if (argc < 2 || std::string(argv[1]).rfind(kChildFlag, 0) != 0) return -1;
  // sizeof counts the terminator, hence the minus one: 12 characters are dropped, and
  // "--zpc-child=hold_data_lock" gives "hold_data_lock".
  const std::string name = std::string(argv[1]).substr(sizeof kChildFlag - 1);
  auto it = Children().find(name);
  if (it == Children().end()) {
    std::fprintf(stderr, "unknown child %s\n", name.c_str());
    return 99;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return it->second(args);
}

popCtrl::platform::ChildProcess StartChild(
    const std::string& name, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> argv = {popCtrl::platform::SelfExecutable(), kChildFlag + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return popCtrl::platform::StartProcess(argv, env);
}

int RunChild(const std::string& name, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env) {
  return popCtrl::platform::WaitProcess(StartChild(name, args, env));
}

namespace {

// args: data path, ready file, stop file, and "fake" to fake hand-overs.
int HoldDataLockChild(const std::vector<std::string>& args) {
  fs::create_directories(fs::path(args.at(0)).parent_path());
  std::unique_ptr<popCtrl::platform::FileLock> lock;
  if (popCtrl::platform::Env::Get()->LockDataFile(U(args.at(0)), &lock) !=
      popCtrl::platform::Status::kOk)
    return 1;
  // Written only once the lock is held, since the parent takes this file as proof of it.
  WriteBytes(args.at(1), "ready");
  if (args.size() > 3) {
    // Rewrites the holder's mark (8 bytes at offset 8 of the lock file) as
    // each new holder would, without ever letting go.
    std::fstream mark(args.at(0) + ".lock", std::ios::in | std::ios::out | std::ios::binary);
    for (uint64_t n = 1; !Exists(args.at(2)); ++n) {
      // Each write moves the position on to 16, so it has to be set back every time to hit the
      // same 8 bytes.
      mark.seekp(8);
      mark.write(reinterpret_cast<const char*>(&n), sizeof n);
      mark.flush();
      popCtrl::platform::SleepMilliseconds(20);
    }
    return 0;
  }
  return WaitForFile(args.at(2), 120000) ? 0 : 2;  // a parent that failed may never tell
}
const bool kHoldDataLockRegistered = RegisterChild("hold_data_lock", HoldDataLockChild);

}  // namespace

LockHolder::LockHolder(const std::string& data_path, Handovers handovers) {
  std::vector<std::string> args = {data_path, signals_.Join("ready"), signals_.Join("stop")};
  // The child looks only at the number of arguments, so a fourth one of any text turns faking on.
  if (handovers == Handovers::kFaked) args.push_back("fake");
  child_ = StartChild("hold_data_lock", args);
  // The pid test avoids waiting out the whole timeout for a child that never started.
  holding_ = child_.pid > 0 && WaitForFile(signals_.Join("ready"));
}

LockHolder::~LockHolder() {
  // The stop file has to come before the wait, or the child would keep holding the lock while this
  // process waits for it. signals_ is removed only after this body, so the child can still find
  // the file.
  WriteBytes(signals_.Join("stop"), "stop");
  if (child_.pid > 0) popCtrl::platform::WaitProcess(child_);
}

namespace {
std::mutex g_notice_lock;
std::vector<std::string> g_notices;  // guarded by g_notice_lock
void RecordNotice(std::u16string_view text) {
  std::lock_guard<std::mutex> hold(g_notice_lock);
  g_notices.push_back(popCtrl::platform::Utf16ToUtf8(text));
}
}  // namespace

NoticeRecorder::NoticeRecorder() {
  std::lock_guard<std::mutex> hold(g_notice_lock);
  // Emptied before the sink is installed, so notices of an earlier recorder don't show up in this
  // one.
  g_notices.clear();
  popCtrl::platform::SetNoticeSink(&RecordNotice);
}

NoticeRecorder::~NoticeRecorder() { popCtrl::platform::SetNoticeSink(nullptr); }

std::vector<std::string> NoticeRecorder::notices() const {
  // The copy is made under the lock, so the caller can read it while further notices arrive.
  std::lock_guard<std::mutex> hold(g_notice_lock);
  return g_notices;
}

int64_t MonotonicMs() {
  // steady_clock is unaffected by changes to the system time, so the difference of two calls is a
  // true elapsed time.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace zpc_test
