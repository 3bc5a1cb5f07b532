// POSIX child processes, signals and memory figures.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_env.h"

// Runs child processes, turns SIGINT and SIGTERM into a flag, and reads this process's own
// figures. A child comes from posix_spawn or a bare fork, and its pid then goes to WaitProcess or
// KillProcess, both of which turn away the -1 of a child that never started.
// CatchTerminationSignals shares one static pointer with the handler it installs. As that handler
// does not restart system calls, SleepMilliseconds ends early at a signal, while WaitProcess has
// to retry.
extern char** environ;

namespace popCtrl::platform {

ChildProcess PlatformEnv::StartProcess(const std::vector<std::string>& argv,
                                       const std::vector<std::pair<std::string, std::string>>& env,
                                       const ChildOutput& output) {
  ChildProcess child;
  if (argv.empty()) return child;
  std::vector<std::string> env_strings;
  // An inherited entry whose name is overridden is left out, so that the child does not get two
  // entries of one name, of which getenv might find the old one.
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name = eq ? std::string(*e, static_cast<size_t>(eq - *e)) : std::string(*e);
    bool overridden = false;
    for (const auto& kv : env) overridden |= kv.first == name;
    if (!overridden) env_strings.emplace_back(*e);
  }
  for (const auto& kv : env) env_strings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp;
  // The pointers lead into env_strings, which must not grow or change from here until the spawn.
  // The null at the end marks where the array stops.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // A copy, since posix_spawn takes pointers to non-const characters and argv is const.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return child;
  bool ok = true;
  for (const auto& [fd, path] : {std::pair<int, const std::string*>{1, &output.out_path},
                                 std::pair<int, const std::string*>{2, &output.err_path}}) {
    if (!path->empty())
      ok &= ::posix_spawn_file_actions_addopen(&actions, fd, path->c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0;
  }
  pid_t pid;
  // posix_spawn does not search PATH, so argv[0] has to be a path. It returns the error number
  // instead of setting errno.
  if (ok && ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0)
    child.pid = pid;
  ::posix_spawn_file_actions_destroy(&actions);
  return child;
}

ChildProcess PlatformEnv::ForkAndRun(const std::function<int()>& body) {
  ChildProcess child;
  const pid_t pid = ::fork();
  // The child must not return into the caller's code, which the parent is still running. Only the
  // low 8 bits of the result reach the parent: 256 reads as 0.
  if (pid == 0) ::_exit(body());
  if (pid > 0) child.pid = pid;
  return child;
}

int PlatformEnv::WaitProcess(ChildProcess child) {
  // To waitpid, -1 means any child and 0 any child of the process group, so neither may get
  // through.
  if (child.pid <= 0) return -1;
  int status;
  pid_t r;
  do {
    r = ::waitpid(child.pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void PlatformEnv::KillProcess(ChildProcess child) {
  // kill with pid -1 would signal every process this one may signal. A killed child still has to
  // be waited for, or it stays as a zombie.
  if (child.pid > 0) ::kill(child.pid, SIGKILL);
}

void PlatformEnv::SetProcessEnvironmentVariable(const std::string& name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name.c_str());
  } else {
    ::setenv(name.c_str(), value, 1);
  }
}

size_t PlatformEnv::OpenHandleCount() {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  size_t n = 0;
  while (const dirent* entry = ::readdir(fds)) n += entry->d_name[0] != '.';
  ::closedir(fds);
  // With descriptors 0, 1 and 2 open, the listing shows those and its own, 4 in all, and the
  // result is 3.
  return n - 1;  // the listing's own descriptor
}

size_t PlatformEnv::HeapBytesInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;  // blocks in the arenas, and those mapped on their own
}

size_t PlatformEnv::ResidentBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long long size = 0, resident = 0;  // in pages
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  // The second field of statm counts pages: 500 pages of 4096 bytes give 2048000.
  return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

void PlatformEnv::WriteStandardStreamsAsBytes() {}

std::string PlatformEnv::SelfExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminator, so the returned length sets the end of the string.
  return std::string(buf, static_cast<size_t>(n));
}

bool PlatformEnv::RunsAsSuperuser() { return ::geteuid() == 0; }

namespace {
volatile int* g_flag = nullptr;
extern "C" void OnTerminationSignal(int) {
  if (g_flag != nullptr) *g_flag = 1;
}
}  // namespace

void PlatformEnv::CatchTerminationSignals(volatile int* flag) {
  // Set before the handlers go in, so that a signal arriving at once finds the flag. The int must
  // outlive the handlers, which are not removed here.
  g_flag = flag;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleep ends at the signal
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

void PlatformEnv::SleepMilliseconds(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  ::nanosleep(&ts, nullptr);
}

}  // namespace popCtrl::platform
