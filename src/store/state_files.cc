#include "store/state_files.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/notice.h"
#include "support/wide_text.h"

namespace popCtrl {

namespace pf = platform;

namespace {

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return std::u16string();
  return path.substr(0, slash == 0 ? 1 : slash);
}

void AppendTwoDigits(int value, std::u16string* out) {
  out->push_back(static_cast<char16_t>(u'0' + value / 10 % 10));
  out->push_back(static_cast<char16_t>(u'0' + value % 10));
}

// "yyyymmddhhmmss" of the current UTC time.
std::u16string UtcStamp() {
  pf::CalendarTime c;
  if (!pf::ToUtcCalendar(pf::Env::Get()->NowSeconds(), &c)) return u"00000000000000";
  std::u16string out;
  AppendTwoDigits(c.year / 100, &out);
  AppendTwoDigits(c.year % 100, &out);
  for (int part : {c.month, c.day, c.hour, c.minute, c.second}) AppendTwoDigits(part, &out);
  return out;
}

}  // namespace

void NoticeFailedWrite(const std::u16string& path, const std::u16string& reason) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  pf::ReportNotice(u"[Environment]:Record Write Failed! [file]:" + path + u" [reason]:" + reason +
                   u" [later failures]:not logged");
}

std::unique_ptr<pf::FileLock> LockStateFile(const std::u16string& path) {
  pf::Env* env = pf::Env::Get();
  std::unique_ptr<pf::FileLock> lock;
  pf::Status status = env->LockDataFile(path, &lock);
  // The folder may not exist yet on the first write of a host; asked for
  // only then, not before every lock.
  const std::u16string folder = FolderOf(path);
  if (status == pf::Status::kNotFound && !folder.empty()) {
    const pf::Status made = env->CreateDirectories(folder);
    if (made != pf::Status::kOk) {
      NoticeFailedWrite(path, u"folder " + folder + u": " + pf::StatusText(made));
      return nullptr;
    }
    status = env->LockDataFile(path, &lock);
  }
  if (status == pf::Status::kTimedOut || status == pf::Status::kQueueTimedOut) {
    std::u16string text = u"[Environment]:Lock Wait Timed Out! [lock]:" + path +
                          u".lock [waited_ms]:";
    AppendUInt(
        status == pf::Status::kTimedOut ? pf::kLockWaitMilliseconds : pf::kLockQueueMilliseconds,
        &text);
    text += u" [write]:skipped";
    pf::ReportNotice(text);
  } else if (status != pf::Status::kOk) {
    NoticeFailedWrite(path, u"lock file " + path + u".lock: " + pf::StatusText(status));
  }
  return status == pf::Status::kOk ? std::move(lock) : nullptr;
}

bool IsUnusableLoad(IniLoadResult result) {
  return result == IniLoadResult::kIncomplete || result == IniLoadResult::kTooLarge;
}

bool SetAsideUnusableFile(const std::u16string& path, ZIniWrapEx& model) {
  std::u16string reason;
  if (model.last_load() == IniLoadResult::kTooLarge) {
    reason = u"over ";
    AppendUInt(static_cast<uint32_t>(kMaxIniFileBytes), &reason);
    reason += u" bytes";
  } else {
    reason = u"reading stopped at line ";
    AppendUInt(model.stop_line(), &reason);
  }
  const std::u16string aside = path + u".bad-" + UtcStamp();
  pf::Status moved = pf::Env::Get()->RenameFileNoReplace(path, aside);
  std::u16string target = aside;
  // Two set-asides within one second: the later gets a number.
  for (int n = 1; moved == pf::Status::kAlreadyExists && n < 100; ++n) {
    target = aside + u"-" + FormatInt(n);
    moved = pf::Env::Get()->RenameFileNoReplace(path, target);
  }
  if (moved != pf::Status::kOk) {
    NoticeFailedWrite(path, u"cannot be read whole (" + reason + u") nor set aside: " +
                                pf::StatusText(moved));
    return false;
  }
  // What came before the bad line is in force for every reader, as in a
  // file read whole: the new file starts from it, or a count read there
  // would stop holding at the next write.
  if (!model.empty() && !SaveStateFile(model, path)) {
    // Rather the old file than none, which every reader would take for a
    // day without records; the next write tries again.
    pf::Env::Get()->RenameFileNoReplace(target, path);
    return false;
  }
  pf::ReportNotice(u"[Environment]:File Set Aside! [file]:" + path + u" [moved to]:" + target +
                   u" [reason]:" + reason);
  return true;
}

BOOL SaveStateFile(ZIniWrapEx& model, const std::u16string& path) {
  const pf::Status status = model.SaveFile(path);
  if (status == pf::Status::kOk) return 1;
  if (status == pf::Status::kTooLarge) {
    std::u16string reason = u"the text would be over ";
    AppendUInt(static_cast<uint32_t>(kMaxIniFileBytes), &reason);
    NoticeFailedWrite(path, reason + u" bytes");
  } else {
    NoticeFailedWrite(path, pf::StatusText(status));
  }
  return 0;
}

}  // namespace popCtrl
