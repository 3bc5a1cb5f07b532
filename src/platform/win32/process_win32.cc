// Win32 child processes and console control events.
//
// There is no fork: ForkAndRun starts nothing. A child's exit code is what
// it returned or passed to ExitProcess; KillProcess ends it with 137, which
// reads like 128 + SIGKILL, as a killed POSIX child does.
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/module_state.h"
#include "platform/platform_env.h"
#include "platform/portable/utf.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/win32_text.h"

#include <psapi.h>  // after <windows.h>

namespace popCtrl::platform {

namespace {

constexpr UINT kKilledExitCode = 137;

// The handles of started children by pid, so that waiting and killing act
// on the very process that was started (a pid alone may be reused once the
// last handle on the process is closed).
class ChildTable {
 public:
  void Add(int32_t pid, HANDLE process) {
    std::lock_guard<Lock> hold(lock_);
    children_[pid] = process;
  }
  // The handle, still owned by the table; null when unknown.
  HANDLE Find(int32_t pid) {
    std::lock_guard<Lock> hold(lock_);
    auto it = children_.find(pid);
    return it == children_.end() ? nullptr : it->second;
  }
  // The handle, now owned by the caller; null when unknown.
  HANDLE Take(int32_t pid) {
    std::lock_guard<Lock> hold(lock_);
    auto it = children_.find(pid);
    if (it == children_.end()) return nullptr;
    HANDLE process = it->second;
    children_.erase(it);
    return process;
  }
  // At unload: the handles of children not waited for are closed; nothing
  // could wait for them any more.
  void Release() {
    std::map<int32_t, HANDLE> left;
    {
      std::lock_guard<Lock> hold(lock_);
      left.swap(children_);
    }
    for (const auto& child : left) ::CloseHandle(child.second);
  }

 private:
  Lock lock_;
  std::map<int32_t, HANDLE> children_;  // started and not yet waited for
};

ChildTable& Children() {
  static ModuleState<ChildTable> table;
  return *table;
}

// Appends arg to a command line so that the C runtime's parsing gives it
// back unchanged: quoted when it is empty or has blanks or quotes; inside
// quotes, backslashes are doubled where a quote follows them.
void AppendArgument(const std::wstring& arg, std::wstring* line) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += arg;
    return;
  }
  line->push_back(L'"');
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      line->append(backslashes * 2, L'\\');  // the closing quote follows
      break;
    }
    if (arg[i] == L'"') {
      line->append(backslashes * 2 + 1, L'\\');
    } else {
      line->append(backslashes, L'\\');
    }
    line->push_back(arg[i]);
  }
  line->push_back(L'"');
}

// The program name is read up to the next blank, or between quotes when it
// starts with one, with no escapes; a path holds no quotes.
void AppendProgramName(const std::wstring& program, std::wstring* line) {
  if (!program.empty() && program.find_first_of(L" \t") == std::wstring::npos) {
    *line += program;
  } else {
    *line += L'"' + program + L'"';
  }
}

// The name of an environment entry "NAME=value"; the hidden per-drive
// entries ("=C:=C:\dir") start with '=', which belongs to the name.
std::wstring EntryName(const std::wstring& entry) {
  const size_t eq = entry.find(L'=', 1);
  return eq == std::wstring::npos ? entry : entry.substr(0, eq);
}

int CompareNamesNoCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE);
}

// This process's environment with the overrides, as the sorted block of
// "NAME=value\0" entries ending in an empty one that CreateProcessW takes.
// Names compare without regard to case, as the system's do.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::wstring> names;
  for (const auto& kv : overrides) names.push_back(WideFromUtf8(kv.first));
  std::vector<std::wstring> entries;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = strings; *e != L'\0'; e += wcslen(e) + 1) {
      std::wstring entry(e);
      const std::wstring name = EntryName(entry);
      const bool overridden = std::any_of(names.begin(), names.end(), [&](const std::wstring& n) {
        return CompareNamesNoCase(n, name) == CSTR_EQUAL;
      });
      if (!overridden) entries.push_back(std::move(entry));
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (size_t i = 0; i < overrides.size(); ++i)
    entries.push_back(names[i] + L"=" + WideFromUtf8(overrides[i].second));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return CompareNamesNoCase(EntryName(a), EntryName(b)) == CSTR_LESS_THAN;
                   });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// An inheritable copy of one of this process's standard handles, for the
// child's; null when there is none.
HANDLE InheritableStdHandle(DWORD which) {
  const HANDLE own = ::GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// A file created (or emptied) at path for a child's output, inheritable;
// null when it cannot be made.
HANDLE InheritableOutputFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE file = ::CreateFileW(WidePath(Utf8ToUtf16(path)).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

}  // namespace

ChildProcess PlatformEnv::StartProcess(const std::vector<std::string>& argv,
                                       const std::vector<std::pair<std::string, std::string>>& env,
                                       const ChildOutput& output) {
  ChildProcess child;
  if (argv.empty() || argv[0].empty()) return child;
  const std::wstring program = WideFromUtf8(argv[0]);
  std::wstring line;
  AppendProgramName(program, &line);
  for (size_t i = 1; i < argv.size(); ++i) {
    line.push_back(L' ');
    AppendArgument(WideFromUtf8(argv[i]), &line);
  }
  std::wstring block = EnvironmentBlock(env);

  // A path is started as it is; a bare name is looked for as the system
  // does (the application's folder, the system folders, PATH).
  const bool is_path = program.find_first_of(L"\\/:") != std::wstring::npos;
  const std::wstring application = is_path ? WidePath(FromWide(program)) : std::wstring();

  // The child writes where this process writes, as a POSIX child does with
  // the descriptors it inherits.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritableStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output.out_path.empty() ? InheritableStdHandle(STD_OUTPUT_HANDLE)
                                               : InheritableOutputFile(output.out_path);
  startup.hStdError = output.err_path.empty() ? InheritableStdHandle(STD_ERROR_HANDLE)
                                              : InheritableOutputFile(output.err_path);
  if ((!output.out_path.empty() && startup.hStdOutput == nullptr) ||
      (!output.err_path.empty() && startup.hStdError == nullptr)) {
    for (HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
      if (copy != nullptr) ::CloseHandle(copy);
    }
    return child;
  }
  PROCESS_INFORMATION info = {};
  const BOOL started =
      ::CreateProcessW(is_path ? application.c_str() : nullptr, line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info);
  for (HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (copy != nullptr) ::CloseHandle(copy);
  }
  // Wine starts a Unix program (a path like /bin/sh) as a process that has
  // no handle and fills in nothing else either; it cannot be waited for.
  if (!started || info.hProcess == nullptr) return child;
  ::CloseHandle(info.hThread);
  child.pid = static_cast<int32_t>(info.dwProcessId);
  Children().Add(child.pid, info.hProcess);
  return child;
}

ChildProcess PlatformEnv::ForkAndRun(const std::function<int()>&) { return ChildProcess(); }

// Only children started here, as waitpid waits only for the caller's own
// children; a child that was waited for is unknown afterwards.
int PlatformEnv::WaitProcess(ChildProcess child) {
  if (child.pid <= 0) return -1;
  HANDLE process = Children().Take(child.pid);
  if (process == nullptr) return -1;
  DWORD code = 0;
  const bool ended = ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return ended ? static_cast<int>(code) : -1;
}

// Only children started and not yet waited for: their pid cannot have been
// reused, since the table keeps the process object alive.
void PlatformEnv::KillProcess(ChildProcess child) {
  if (child.pid <= 0) return;
  if (HANDLE process = Children().Find(child.pid)) ::TerminateProcess(process, kKilledExitCode);
}

void PlatformEnv::SetProcessEnvironmentVariable(const std::string& name, const char* value) {
  // The C runtime's call keeps its own copies (getenv's) and the system's
  // block (GetEnvironmentVariableW's, and what children get) in step; an
  // empty value removes the variable.
  const std::wstring wide_value = value == nullptr ? std::wstring() : WideFromUtf8(value);
  ::_wputenv_s(WideFromUtf8(name).c_str(), wide_value.c_str());
}

size_t PlatformEnv::OpenHandleCount() {
  DWORD count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? count : 0;
}

size_t PlatformEnv::HeapBytesInUse() {
  _HEAPINFO entry;
  entry._pentry = nullptr;
  size_t used = 0;
  int status;
  while ((status = ::_heapwalk(&entry)) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  return status == _HEAPEND ? used : 0;
}

size_t PlatformEnv::ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

void PlatformEnv::WriteStandardStreamsAsBytes() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::string PlatformEnv::SelfExecutable() { return Utf8FromWide(ModuleFileName(nullptr)); }

bool PlatformEnv::RunsAsSuperuser() { return false; }

namespace {

volatile int* g_flag = nullptr;  // set by the console control handler
HANDLE g_wake = nullptr;         // auto-reset event that ends a sleep early

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (g_flag != nullptr) *g_flag = 1;
  if (g_wake != nullptr) ::SetEvent(g_wake);
  // The process ends as soon as the handler of a close event returns; the
  // main thread gets the time the system allows to wind down and exit.
  if (type == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void PlatformEnv::CatchTerminationSignals(volatile int* flag) {
  g_flag = flag;
  if (g_wake == nullptr) g_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// A control event that came while nothing slept ends the next sleep at once,
// so a loop that checks the flag and then sleeps cannot miss it.
void PlatformEnv::SleepMilliseconds(uint32_t ms) {
  if (g_wake != nullptr) {
    ::WaitForSingleObject(g_wake, ms);
  } else {
    ::Sleep(ms);
  }
}

}  // namespace popCtrl::platform
