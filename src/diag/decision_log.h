// The decision log: one human-readable line per pop decision, bookkeeping
// call and user-quality verdict, in popcontrol.log in the host's folder: its
// executable's, or the data root that $ZPOPCTRL_DATA_ROOT names.
//
// The log is off unless the registry value "needWriteLog" switched it on at
// start-up. A writer builds one line from pieces:
//
//   if (IsLogEnabled()) {
//     LogLine().WriteText(u"Pop Can Show! [category]:").WriteInt(category)
//         .WriteText(u" [popname]:").WriteText(pop_name);
//   }
//
// The LogLine holds the process-wide log lock from its construction to its
// destruction, so the lines of different threads never mix; the line reaches
// the file, whole and in one write, when the LogLine is destroyed. Take it
// inside an object's lock if at all, and hold no other lock of the module
// (the VIP lock) while it lives. One LogLine at a time per thread.
//
// The file is UTF-8; a new or emptied file starts with a byte-order mark.
// Lines end in CR LF. Each process's first line is preceded by a separator
// of 69 "=" and an empty line. A file of more than 10,485,760 bytes is
// emptied when a process opens it. Nothing here reports an error: a log file
// that cannot be opened makes every line a no-op for the rest of the process.
#ifndef ZPOPCTRL_DIAG_DECISION_LOG_H_
#define ZPOPCTRL_DIAG_DECISION_LOG_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace popCtrl {

namespace log_internal {
extern std::atomic<bool> g_log_switch;  // decided at start-up
extern std::atomic<int> g_silences;     // ScopedLogSilence objects alive, on any thread
// Whether a ScopedLogSilence lives on the calling thread.
bool ThisThreadIsSilenced();
}  // namespace log_internal

// The log switch, for this thread. With it off a writer costs this one
// test: no lock is taken and no file is touched.
inline bool IsLogEnabled() {
  return log_internal::g_log_switch.load(std::memory_order_relaxed) &&
         (log_internal::g_silences.load(std::memory_order_relaxed) == 0 ||
          !log_internal::ThisThreadIsSilenced());
}

// While one lives, the calling thread writes no log line: for evaluations
// that must leave no trace (popctl explain), through code that logs. The
// threads are known by their ids, not by thread-local storage, which would
// keep the Windows module from unloading or leave a block behind for every
// thread that called it.
class ScopedLogSilence {
 public:
  ScopedLogSilence();
  ~ScopedLogSilence();
  ScopedLogSilence(const ScopedLogSilence&) = delete;
  ScopedLogSilence& operator=(const ScopedLogSilence&) = delete;
};

// <the host's folder>/name: the folder of the log file and of the folder
// "log", platform::HostDataRoot (the host executable's folder, or
// $ZPOPCTRL_DATA_ROOT so that a host whose own folder must stay untouched
// writes nothing there). Empty when no folder can be had.
std::u16string HostFolderPath(std::u16string_view name);

// Start-up, after the host product is known: makes sure of the folder "log"
// in the host's folder when make_folder is set (a plain file of that name is
// left alone) and reads the switch once from "needWriteLog" under the host
// product's log-switch key. The log is on only when that value is a non-zero
// REG_DWORD.
void PrepareLogFolderAndSwitch(bool make_folder);

// Start-up: creates the log lock and makes the notices of the seam and the
// store (platform/notice.h) lines of the log. Lines written before it (none
// are, in the start-up order) create the lock themselves.
void CreateLogLock();

// Unload: flushes and closes the log file and gives back its buffers, under
// the log lock. Lines after it write nothing; the lock itself stays, since
// host threads may still be ending lines while the process exits. Runs when
// the module is unloaded, and at exit.
void CloseDecisionLog();

// One line of the log. Made while the switch is off it does nothing at all;
// test IsLogEnabled first anyway, so that the pieces are not even computed.
class LogLine {
 public:
  LogLine();   // takes the log lock, opening the log on the process's first line
  ~LogLine();  // ends the line (CR LF), writes it, leaves the lock
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  // Pieces, written one after another with nothing between them. The first
  // piece of a line is preceded by the line prefix (local time and thread
  // id); a line without pieces is an empty line. Texts are UTF-16; a null
  // text is the empty text; control characters and backslashes are escaped.
  LogLine& WriteText(std::u16string_view text);
  LogLine& WriteText(const char16_t* text);
  LogLine& WriteInt(int32_t value);    // "%d"
  LogLine& WriteUInt(uint32_t value);  // "%lu": -1 stored in a count is 4294967295

 private:
  bool active_;  // the switch was on at construction: the lock is held
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_DIAG_DECISION_LOG_H_
