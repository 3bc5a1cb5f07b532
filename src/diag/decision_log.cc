#include "diag/decision_log.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "diag/decision_log_testing.h"
#include "diag/log_format.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/log_file.h"
#include "platform/notice.h"

namespace popCtrl {

namespace log_internal {
std::atomic<bool> g_log_switch{false};
thread_local int t_silenced = 0;
}  // namespace log_internal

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
};

std::atomic<std::recursive_mutex*> g_log_lock{nullptr};
Logger* g_logger = nullptr;  // guarded by the log lock; made by the first line

std::recursive_mutex* LogLock() {
  std::recursive_mutex* lock = g_log_lock.load(std::memory_order_acquire);
  if (lock != nullptr) return lock;
  auto* fresh = new std::recursive_mutex();
  if (g_log_lock.compare_exchange_strong(lock, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;  // another thread was first
  return lock;
}

Logger* CreateLogger() {
  auto* logger = new Logger();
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
  static bool teardown_registered = false;  // guarded by the log lock
  if (!teardown_registered) {
    teardown_registered = true;
    std::atexit(&CloseDecisionLog);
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
  std::lock_guard<std::recursive_mutex> hold(*LogLock());
  if (g_logger == nullptr) return;
  g_logger->file.reset();  // every line was written whole at its end
  g_logger->line.clear();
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
  std::lock_guard<std::recursive_mutex> hold(*LogLock());
  delete g_logger;
  g_logger = nullptr;
}

}  // namespace popCtrl
