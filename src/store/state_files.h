// The writing paths of the module's shared state files (the day record files
// and pcevt.dat): their lock, a file that cannot be used, and a failed save.
// What goes wrong there is told as a notice (platform/notice.h), which the
// decision log shows: a skipped write must never pass in silence, since it
// is a count that a limit will miss.
#ifndef ZPOPCTRL_STORE_STATE_FILES_H_
#define ZPOPCTRL_STORE_STATE_FILES_H_

#include <memory>
#include <string>

#include "platform/env.h"
#include "store/ini_wrap.h"

namespace popCtrl {

// Takes the lock of the state file at path (on "<path>.lock"), making the
// file's folder first. Null when it cannot be had: a lock that one holder
// kept past the bound, or that kept changing hands past the overall cap,
// gives a notice naming the lock every time, any other failure the
// process's first failed-write notice.
std::unique_ptr<platform::FileLock> LockStateFile(const std::u16string& path);

// Whether what Load left in the model must not be saved over the file: its
// reading stopped before the end, or the file is over the load limit.
bool IsUnusableLoad(IniLoadResult result);

// Renames the state file that the model could not use to
// "<path>.bad-<UTC yyyymmddhhmmss>" (never over another file), gives a
// notice naming both, and saves at path what the model read of it before
// the line that ended reading (nothing for a file over the load limit, which
// is not read; no file when nothing was read), so that every count and stamp
// read there holds. Call it with the file's lock held. True when the state
// can go on from path (the caller loads it again); false when the file could
// not be moved or what was read could not be saved, and the file stays.
bool SetAsideUnusableFile(const std::u16string& path, ZIniWrapEx& model);

// Saves the model to path; non-zero on success. The first failure of the
// process gives a notice with the path and the reason.
BOOL SaveStateFile(ZIniWrapEx& model, const std::u16string& path);

// The process's first failed write of a state file gives a notice with the
// path and the reason; later ones are quiet (one line says that the host
// cannot keep its records; a line per call would bury the log).
void NoticeFailedWrite(const std::u16string& path, const std::u16string& reason);

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_STATE_FILES_H_
