// Env::Get, the thin free functions of the service headers (each the call
// of the same name on the Env in force), the scoped installer of testing.h,
// and the data-root rules, which only read through the Env.
#include "platform/env.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/lock.h"
#include "platform/module_state.h"
#include "platform/portable/utf.h"
#include "platform/testing.h"

namespace popCtrl::platform {

namespace {

// Not owned: nothing here deletes it. There is one slot for the whole process, so an installed Env
// serves all threads, and null means DefaultEnv().
std::atomic<Env*> g_override{nullptr};  // what a test installed, or null

// The relative value last reported per variable: one line per value,
// however often the variable is read.
struct ReportedValues {
  // Guards the map. FolderFromVariable holds it over both the comparison and the update, so two
  // threads that meet the same new value produce one notice between them.
  Lock lock;
  // Keeps only the latest relative value of each variable. The values a, b, a in turn give three
  // notices; a, an absolute path, then a again gives one, since an absolute value does not touch
  // the entry.
  std::map<std::string, std::u16string> last;  // by variable name

  // Forgets what was reported, so the same values can be reported again afterwards. The swap with
  // an empty map also gives back its memory.
  void Release() {
    std::lock_guard<Lock> hold(lock);
    std::map<std::string, std::u16string>().swap(last);
  }
};

ReportedValues& Reported() {
  static ModuleState<ReportedValues> reported;
  return *reported;
}

}  // namespace

// Looked up afresh by each free function below, so an installed Env takes effect from the next
// call. The acquire load pairs with the release in ScopedEnv: a thread that sees the new pointer
// also sees the Env as it was set up before installation.
Env* Env::Get() {
  Env* env = g_override.load(std::memory_order_acquire);
  return env != nullptr ? env : DefaultEnv();
}

// The exchange installs env and fetches the one before it in a single step, which lets scopes
// nest. A null env puts DefaultEnv() in force for the scope.
ScopedEnv::ScopedEnv(Env* env) : previous_(g_override.exchange(env, std::memory_order_acq_rel)) {}

// Scopes must end in the reverse order of their start. If A is installed, then B, and A ends
// first, B's end would put A back in force after its scope is over. Another thread may also still
// be inside a call on the Env being replaced, so that Env has to outlive such calls.
ScopedEnv::~ScopedEnv() { g_override.store(previous_, std::memory_order_release); }

// ---- env.h

Status CheckFolderWritable(const std::u16string& folder) {
  return Env::Get()->CheckFolderWritable(folder);
}
// FolderFromVariable goes through this function, so an installed Env also decides which folders
// count as absolute there.
bool IsAbsolutePath(const std::u16string& path) { return Env::Get()->IsAbsolutePath(path); }
Status AbsolutePath(const std::u16string& path, std::u16string* out) {
  return Env::Get()->AbsolutePath(path, out);
}
uint32_t CurrentThreadId() { return Env::Get()->CurrentThreadId(); }
uint32_t CurrentProcessId() { return Env::Get()->CurrentProcessId(); }

// ---- clock.h

bool ToLocalCalendar(int64_t seconds, CalendarTime* out) {
  return Env::Get()->ToLocalCalendar(seconds, out);
}
bool ToUtcCalendar(int64_t seconds, CalendarTime* out) {
  return Env::Get()->ToUtcCalendar(seconds, out);
}
int64_t FromLocalCalendar(const CalendarTime& t) { return Env::Get()->FromLocalCalendar(t); }

// ---- file.h

Status OpenFileHandle(const std::u16string& path, const FileOpenOptions& options,
                      FileHandle* file) {
  // The handle belongs to the Env that opened it, while later calls go to the one in force at that
  // moment. Use and close it before the Env is switched.
  return Env::Get()->OpenFileHandle(path, options, file);
}
Status ReadFileHandle(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  return Env::Get()->ReadFileHandle(file, buffer, count, done);
}
Status WriteFileHandle(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  // Passes on a single call without a loop. A caller that needs all the bytes written has to check
  // done and continue, as WriteAll does for saves.
  return Env::Get()->WriteFileHandle(file, buffer, count, done);
}
Status SeekFileHandle(FileHandle file, int64_t distance, SeekOrigin origin, int64_t* position) {
  return Env::Get()->SeekFileHandle(file, distance, origin, position);
}
Status SetFileHandleSize(FileHandle file, int64_t size) {
  return Env::Get()->SetFileHandleSize(file, size);
}
Status GetFileHandleSize(FileHandle file, int64_t* size) {
  return Env::Get()->GetFileHandleSize(file, size);
}
Status FlushFileHandle(FileHandle file) { return Env::Get()->FlushFileHandle(file); }
Status CloseFileHandle(FileHandle file) { return Env::Get()->CloseFileHandle(file); }

// ---- log_file.h

Status OpenLogFile(const std::u16string& path, uint64_t max_kept_bytes,
                   std::string_view preamble_if_empty, std::unique_ptr<LogFile>* file) {
  return Env::Get()->OpenLogFile(path, max_kept_bytes, preamble_if_empty, file);
}

// ---- named_event.h

NamedEventHandle CreateNamedEvent(const std::u16string& name, bool* existed) {
  return Env::Get()->CreateNamedEvent(name, existed);
}
NamedEventHandle OpenNamedEvent(const std::u16string& name) {
  return Env::Get()->OpenNamedEvent(name);
}
bool SignalNamedEvent(NamedEventHandle event) { return Env::Get()->SignalNamedEvent(event); }
bool ResetNamedEvent(NamedEventHandle event) { return Env::Get()->ResetNamedEvent(event); }
EventWait PollNamedEvent(NamedEventHandle event) { return Env::Get()->PollNamedEvent(event); }
EventPeek PeekNamedEvent(const std::u16string& name, EventAnnouncer* announcer) {
  return Env::Get()->PeekNamedEvent(name, announcer);
}
void CloseNamedEvent(NamedEventHandle event) { Env::Get()->CloseNamedEvent(event); }
bool IsProcessLocalEvent(NamedEventHandle event) { return Env::Get()->IsProcessLocalEvent(event); }
SessionFolderReport InspectSessionFolder() { return Env::Get()->InspectSessionFolder(); }

// ---- registry.h

int32_t OpenRegistryKey(const std::u16string& path, uint32_t access,
                        std::unique_ptr<RegistryKey>* key) {
  return Env::Get()->OpenRegistryKey(path, access, key);
}
int32_t CreateRegistryKey(const std::u16string& path, uint32_t access,
                          std::unique_ptr<RegistryKey>* key, bool* created) {
  return Env::Get()->CreateRegistryKey(path, access, key, created);
}
std::u16string RegistryHivePath() { return Env::Get()->RegistryHivePath(); }

// ---- profile.h

uint32_t ReadProfileString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& default_value, char16_t* buffer, uint32_t size,
                           const std::u16string& path) {
  return Env::Get()->ReadProfileString(section, key, default_value, buffer, size, path);
}
int32_t ReadProfileInt(const std::u16string& section, const std::u16string& key,
                       int32_t default_value, const std::u16string& path) {
  return Env::Get()->ReadProfileInt(section, key, default_value, path);
}

// ---- dynlib.h

std::u16string SharedLibraryFileName(const std::u16string& name, int major_version) {
  return Env::Get()->SharedLibraryFileName(name, major_version);
}
LibraryHandle LoadSharedLibrary(const std::u16string& path, std::string* error) {
  return Env::Get()->LoadSharedLibrary(path, error);
}
std::u16string LibraryFilePath(LibraryHandle library) {
  return Env::Get()->LibraryFilePath(library);
}
void* FindSymbol(LibraryHandle library, const char* name) {
  return Env::Get()->FindSymbol(library, name);
}
void FreeSharedLibrary(LibraryHandle library) { Env::Get()->FreeSharedLibrary(library); }
bool IsSharedLibraryLoaded(const std::u16string& path) {
  return Env::Get()->IsSharedLibraryLoaded(path);
}

// ---- code_page.h

std::string AnsiCodePageName() { return Env::Get()->AnsiCodePageName(); }
void AppendAnsiAsUtf16(const char* bytes, size_t n, std::u16string* out, bool cr_to_lf) {
  Env::Get()->AppendAnsiAsUtf16(bytes, n, out, cr_to_lf);
}

// ---- process.h

ChildProcess StartProcess(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const ChildOutput& output) {
  return Env::Get()->StartProcess(argv, env, output);
}
ChildProcess ForkAndRun(const std::function<int()>& body) { return Env::Get()->ForkAndRun(body); }
int WaitProcess(ChildProcess child) { return Env::Get()->WaitProcess(child); }
void KillProcess(ChildProcess child) { Env::Get()->KillProcess(child); }
void SetProcessEnvironmentVariable(const std::string& name, const char* value) {
  Env::Get()->SetProcessEnvironmentVariable(name, value);
}
size_t OpenHandleCount() { return Env::Get()->OpenHandleCount(); }
size_t HeapBytesInUse() { return Env::Get()->HeapBytesInUse(); }
size_t ResidentBytes() { return Env::Get()->ResidentBytes(); }
void WriteStandardStreamsAsBytes() { Env::Get()->WriteStandardStreamsAsBytes(); }
std::string SelfExecutable() { return Env::Get()->SelfExecutable(); }
bool RunsAsSuperuser() { return Env::Get()->RunsAsSuperuser(); }
void CatchTerminationSignals(volatile int* flag) { Env::Get()->CatchTerminationSignals(flag); }
void SleepMilliseconds(uint32_t ms) { Env::Get()->SleepMilliseconds(ms); }

// ---- The data root.

std::u16string FolderFromVariable(const char* name, std::u16string value, std::u16string* notice) {
  // Unset and empty count alike: no notice, and the caller goes on to its own default.
  if (value.empty()) return value;
  // A relative folder would name another place whenever the working directory changes, so it is
  // refused rather than resolved.
  if (!IsAbsolutePath(value)) {
    // With a null notice the refusal is silent and not recorded, so a later call that does pass
    // one still reports the value.
    if (notice != nullptr) {
      ReportedValues& reported = Reported();
      std::lock_guard<Lock> hold(reported.lock);
      // A variable seen for the first time gets an empty entry here. The value is not empty at
      // this point, so the two differ and the first refusal is reported.
      std::u16string& last = reported.last[name];
      // When the value was already reported, notice is left untouched; a caller that tests it for
      // text should pass in an empty string.
      if (last != value) {
        last = value;
        *notice = u"[Environment]:Relative Folder Ignored! [variable]:" + Utf8ToUtf16(name) +
                  u" [value]:" + value;
      }
    }
    // The refusal does not depend on whether it was reported this time.
    return std::u16string();
  }
  // Trailing separators go, but never the one that makes a root.
  while (value.back() == u'/' && IsAbsolutePath(value.substr(0, value.size() - 1)))
    value.pop_back();
  // "/data//" has become "/data", while "/" is kept, as the empty string left without it is not
  // absolute.
  return value;
}

// Takes the folder named by the variable if it is usable, otherwise the folder of the executable.
// The result is empty when neither gives one, which the caller must be ready for. Nothing here
// checks that the folder exists or can be written.
std::u16string HostDataRoot(std::u16string* notice) {
  std::u16string root = FolderFromVariable(
      kDataRootVariable, Env::Get()->EnvironmentVariable(kDataRootVariable), notice);
  // An unset variable and a refused relative value both fall through to the executable's folder;
  // in the second case notice may tell why.
  if (!root.empty()) return root;
  const std::u16string exe = Env::Get()->ExecutablePath();
  const size_t slash = exe.rfind(u'/');
  // Covers an empty executable path as well as a bare file name.
  if (slash == std::u16string::npos) return std::u16string();
  // "/opt/app/host" has its last slash at 8 and gives "/opt/app". For "/host" the slash is at 0,
  // and a length of 0 would lose the root, so one character is kept.
  return exe.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace popCtrl::platform
