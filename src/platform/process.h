// Child processes, termination signals and the process's own figures, for
// popctl, the multi-process tests and the benchmarks; the module itself
// starts no process.
//
// A started child is the starter's to wait for (WaitProcess gives back what
// the system keeps of it) or to kill. Failures are said in the results (pid
// -1, exit code -1, a figure of 0); nothing throws. Every call may be made
// from any thread, but CatchTerminationSignals installs the process's one
// handler.
#ifndef ZPOPCTRL_PLATFORM_PROCESS_H_
#define ZPOPCTRL_PLATFORM_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace popCtrl::platform {

struct ChildProcess {
  int32_t pid = -1;  // -1 when not started
};

// Where a child's standard output and error go: a file created (or emptied)
// at the path; an empty path keeps this process's own.
struct ChildOutput {
  std::string out_path;
  std::string err_path;
};

// Starts argv[0] (a path) with argv and the parent's environment plus the
// given NAME=VALUE overrides. pid -1 on failure (also when an output file
// cannot be made).
ChildProcess StartProcess(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          const ChildOutput& output = {});

// Forks without exec; the child runs body and ends at once with its result as
// exit code (no exit handlers, no flushing of the parent's buffers). For tests
// of what a forked child inherits. pid -1 on failure.
ChildProcess ForkAndRun(const std::function<int()>& body);

// Waits for the child and returns its exit code, or 128 + the signal that
// ended it; -1 when it cannot be waited for.
int WaitProcess(ChildProcess child);

// Ends the child at once (SIGKILL).
void KillProcess(ChildProcess child);

// Sets NAME in this process's environment (value null: removes it);
// children started afterwards inherit it.
void SetProcessEnvironmentVariable(const std::string& name, const char* value);

// How many files and other objects this process holds open (descriptors,
// or handles on Windows), for tests of what a call leaves open.
size_t OpenHandleCount();

// Bytes of the C library's heap that this process has handed out and not
// freed yet, for benchmarks of what calls keep; 0 when it cannot be had.
size_t HeapBytesInUse();
// Bytes of this process's memory resident now; 0 when it cannot be had.
size_t ResidentBytes();

// Makes standard output and error write bytes as given: on Windows they
// would otherwise put a CR before every LF. Nothing to do elsewhere.
void WriteStandardStreamsAsBytes();

// Path of the running executable in the platform's narrow form.
std::string SelfExecutable();

// Whether the process runs as the superuser (effective uid 0), whom some
// programs treat apart: a browser's sandbox will not start for root. False
// on Windows.
bool RunsAsSuperuser();

// After this, the first SIGINT or SIGTERM sets *flag (a plain int, written by
// a signal handler) instead of ending the process.
void CatchTerminationSignals(volatile int* flag);

// Sleeps for up to ms milliseconds; a caught signal ends it early.
void SleepMilliseconds(uint32_t ms);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PROCESS_H_
