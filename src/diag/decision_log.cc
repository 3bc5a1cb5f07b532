#include "diag/decision_log.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diag/decision_log_testing.h"
#include "diag/log_format.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/lock.h"
#include "platform/log_file.h"
#include "platform/module_state.h"
#include "platform/notice.h"

namespace popCtrl {

namespace log_internal {

std::atomic<bool> g_log_switch{false};
std::atomic<int> g_silences{0};

namespace {

// The threads with a ScopedLogSilence alive, an id for each.
struct Silenced {
  platform::Lock lock;
  std::vector<uint32_t> threads;

  void Release() {
    std::lock_guard<platform::Lock> hold(lock);
    std::vector<uint32_t>().swap(threads);
  }
};

Silenced& TheSilenced() {
  static platform::ModuleState<Silenced> silenced;
  return *silenced;
}

}  // namespace

bool ThisThreadIsSilenced() {
  Silenced& silenced = TheSilenced();
  const uint32_t self = platform::CurrentThreadId();
  std::lock_guard<platform::Lock> hold(silenced.lock);
  return std::find(silenced.threads.begin(), silenced.threads.end(), self) !=
         silenced.threads.end();
}

}  // namespace log_internal

ScopedLogSilence::ScopedLogSilence() {
  log_internal::Silenced& silenced = log_internal::TheSilenced();
  std::lock_guard<platform::Lock> hold(silenced.lock);
  silenced.threads.push_back(platform::CurrentThreadId());
  log_internal::g_silences.fetch_add(1, std::memory_order_relaxed);
}

ScopedLogSilence::~ScopedLogSilence() {
  log_internal::Silenced& silenced = log_internal::TheSilenced();
  std::lock_guard<platform::Lock> hold(silenced.lock);
  // One of this thread's ids: which of them goes does not matter. None is
  // left once the module's unload gave the list back.
  auto own =
      std::find(silenced.threads.begin(), silenced.threads.end(), platform::CurrentThreadId());
  if (own != silenced.threads.end()) silenced.threads.erase(own);
  log_internal::g_silences.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

constexpr uint64_t kMaxLogFileBytes = 10485760;  // 10 MiB; a larger file is emptied at open
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kSeparator[] =
    "=====================================================================\r\n\r\n";
constexpr size_t kKeptLineCapacity = 64 * 1024;  // a longer line's buffer is given back

struct Logger {
  bool line_started = false;                // the prefix of the current line is in `line`
  std::unique_ptr<platform::LogFile> file;  // null: every piece and line end is skipped
  std::u16string path;                      // full path of the log file
  std::string line;                         // bytes not yet written: the current line

  // At unload.
  void Release() { CloseDecisionLog(); }
};

Logger* g_logger = nullptr;  // guarded by the log lock; set up by the first line

platform::RecursiveLock* LogLock() {
  static platform::ModuleState<platform::RecursiveLock> lock;  // stays for lines at exit
  return &*lock;
}

Logger& LoggerState() {
  static platform::ModuleState<Logger> logger;
  return *logger;
}

Logger* CreateLogger() {
  Logger* logger = &LoggerState();
  // Linux paths may be longer than the 260 units a Windows path buffer
  // held, so no such cut-off applies: only a folder that cannot be had at
  // all means no log file.
  logger->path = HostFolderPath(u"popcontrol.log");
  if (!logger->path.empty() && platform::OpenLogFile(logger->path, kMaxLogFileBytes, kByteOrderMark,
                                                     &logger->file) == platform::Status::kOk) {
    // Goes out with the first line, so that the separator and the line stay
    // together when other processes append at the same time.
    logger->line = kSeparator;
  }
  return logger;
}

Logger& BeginLine() {
  LogLock()->lock();
  if (g_logger == nullptr) g_logger = CreateLogger();
  return *g_logger;
}

void EndLine() {
  Logger& logger = *g_logger;
  if (logger.file != nullptr) {
    logger.line.append("\r\n");
    logger.file->Append(logger.line.data(), logger.line.size());  // errors are ignored
    logger.line_started = false;
    if (logger.line.capacity() > kKeptLineCapacity) {
      std::string().swap(logger.line);
    } else {
      logger.line.clear();
    }
  }
  LogLock()->unlock();
}

// The line so far, with the prefix put in front of the first piece; null
// when the logger has no file.
std::string* PieceTarget() {
  Logger& logger = *g_logger;
  if (logger.file == nullptr) return nullptr;
  if (!logger.line_started) {
    platform::CalendarTime now;
    platform::ToLocalCalendar(platform::Env::Get()->NowSeconds(), &now);
    AppendLinePrefix(now, platform::CurrentThreadId(), &logger.line);
    logger.line_started = true;
  }
  return &logger.line;
}

// Notices of the seam and the store become lines of their own.
void WriteNotice(std::u16string_view text) {
  if (IsLogEnabled()) LogLine().WriteText(text);
}

}  // namespace

std::u16string HostFolderPath(std::u16string_view name) {
  std::u16string path = platform::HostDataRoot();
  if (path.empty()) return path;
  if (path.back() != u'/') path += u'/';
  return path.append(name);
}

void CreateLogLock() {
  LogLock();
  platform::SetNoticeSink(&WriteNotice);
}

void CloseDecisionLog() {
  std::lock_guard<platform::RecursiveLock> hold(*LogLock());
  if (g_logger == nullptr) return;
  g_logger->file.reset();  // every line was written whole at its end
  std::string().swap(g_logger->line);
  g_logger->line_started = false;
  std::u16string().swap(g_logger->path);
}

LogLine::LogLine() : active_(IsLogEnabled()) {
  if (active_) BeginLine();
}

LogLine::~LogLine() {
  if (active_) EndLine();
}

LogLine& LogLine::WriteText(std::u16string_view text) {
  if (!active_) return *this;
  if (std::string* line = PieceTarget()) AppendLogText(text, line);
  return *this;
}

LogLine& LogLine::WriteText(const char16_t* text) {
  return WriteText(text != nullptr ? std::u16string_view(text) : std::u16string_view());
}

LogLine& LogLine::WriteInt(int32_t value) {
  if (!active_) return *this;
  if (std::string* line = PieceTarget()) AppendLogInt(value, line);
  return *this;
}

LogLine& LogLine::WriteUInt(uint32_t value) {
  if (!active_) return *this;
  if (std::string* line = PieceTarget()) AppendLogUInt(value, line);
  return *this;
}

void SetLogEnabledForTesting(bool on) {
  platform::SetNoticeSink(&WriteNotice);
  log_internal::g_log_switch.store(on, std::memory_order_relaxed);
}

void ResetDecisionLogForTesting() {
  SetLogEnabledForTesting(false);
  std::lock_guard<platform::RecursiveLock> hold(*LogLock());
  if (g_logger != nullptr) *g_logger = Logger();
  g_logger = nullptr;
}

}  // namespace popCtrl
