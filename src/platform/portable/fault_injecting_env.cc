// FaultInjectingEnv (testing.h): every file call counted, and failed where a
// test armed a fault for it.
#include <mutex>

#include "platform/testing.h"

namespace popCtrl::platform {

// Holds one fault for each kind of call: a second Inject for the same call replaces the first, and
// matching calls are counted from one again.
void FaultInjectingEnv::Inject(Call call, const Fault& fault) {
  std::lock_guard<Lock> hold(lock_);
  Armed& armed = armed_[static_cast<size_t>(call)];
  armed.fault = fault;
  armed.seen = 0;
  armed.armed = true;
}

// Only disarms: the totals in calls_ and failures_ stay as they are.
void FaultInjectingEnv::Clear() {
  std::lock_guard<Lock> hold(lock_);
  for (Armed& armed : armed_) armed.armed = false;
}

// Decides for the methods below: kOk lets the call go on to the real implementation, any other
// status is returned to the caller as the call's own result.
Status FaultInjectingEnv::Check(Call call, const std::u16string& path) {
  const size_t index = static_cast<size_t>(call);
  // Counted before any fault is looked at, so calls that succeed or have nothing armed are
  // included.
  ++calls_[index];
  std::lock_guard<Lock> hold(lock_);
  Armed& armed = armed_[index];
  // An empty fault path matches every path. A call for another path returns before seen is raised,
  // so it does not bring the nth call closer.
  if (!armed.armed || (!armed.fault.path.empty() && armed.fault.path != path)) return Status::kOk;
  const int n = ++armed.seen;
  // Calls nth to nth + count - 1 fail, and a count of 0 or less fails every one from nth on. With
  // nth 2 and count 3, matching calls 2, 3 and 4 fail; 1 and 5 go through.
  if (n < armed.fault.nth || (armed.fault.count > 0 && n >= armed.fault.nth + armed.fault.count))
    return Status::kOk;
  ++failures_[index];
  return armed.fault.status;
}

Status FaultInjectingEnv::Stat(const std::u16string& p, FileInfo* i) {
  const Status injected = Check(Call::kStat, p);
  return injected != Status::kOk ? injected : EnvWrapper::Stat(p, i);
}

Status FaultInjectingEnv::ReadFile(const std::u16string& p, uint64_t max, Buffer* out) {
  const Status injected = Check(Call::kReadFile, p);
  return injected != Status::kOk ? injected : EnvWrapper::ReadFile(p, max, out);
}

Status FaultInjectingEnv::CreateNewFile(const std::u16string& p) {
  const Status injected = Check(Call::kCreateNewFile, p);
  return injected != Status::kOk ? injected : EnvWrapper::CreateNewFile(p);
}

Status FaultInjectingEnv::CreateDirectories(const std::u16string& p) {
  const Status injected = Check(Call::kCreateDirectories, p);
  return injected != Status::kOk ? injected : EnvWrapper::CreateDirectories(p);
}

Status FaultInjectingEnv::RemoveFile(const std::u16string& p) {
  const Status injected = Check(Call::kRemoveFile, p);
  return injected != Status::kOk ? injected : EnvWrapper::RemoveFile(p);
}

Status FaultInjectingEnv::RenameFileNoReplace(const std::u16string& from,
                                              const std::u16string& to) {
  // A fault for a rename is matched against the target path, not the source; RenameOver does the
  // same.
  const Status injected = Check(Call::kRenameFileNoReplace, to);
  return injected != Status::kOk ? injected : EnvWrapper::RenameFileNoReplace(from, to);
}

Status FaultInjectingEnv::ListFolder(const std::u16string& folder, const std::u16string& prefix,
                                     std::vector<FolderEntry>* entries) {
  const Status injected = Check(Call::kListFolder, folder);
  if (injected == Status::kOk) return EnvWrapper::ListFolder(folder, prefix, entries);
  // An injected failure leaves no entries from an earlier listing in the caller's vector.
  entries->clear();
  return injected;
}

Status FaultInjectingEnv::WriteFileAtomic(const std::u16string& p, const void* data, size_t n) {
  const Status injected = Check(Call::kWriteFileAtomic, p);
  // Goes on to Env's own version, not EnvWrapper's as most calls here do; LockDataFile does
  // likewise.
  return injected != Status::kOk ? injected : Env::WriteFileAtomic(p, data, n);
}

Status FaultInjectingEnv::LockDataFile(const std::u16string& p, std::unique_ptr<FileLock>* lock) {
  const Status injected = Check(Call::kLockDataFile, p);
  return injected != Status::kOk ? injected : Env::LockDataFile(p, lock);
}

Status FaultInjectingEnv::CreateSaveFile(const std::u16string& p, const std::u16string& replaced,
                                         FileHandle* file) {
  // Matched on the file to be replaced, so a test need not know the path p of the new file.
  const Status injected = Check(Call::kCreateSaveFile, replaced);
  if (injected == Status::kOk) return EnvWrapper::CreateSaveFile(p, replaced, file);
  *file = kInvalidFileHandle;
  return injected;
}

Status FaultInjectingEnv::WriteFileHandle(FileHandle file, const void* buffer, uint32_t count,
                                          uint32_t* done) {
  // Calls on a handle have no path to give, so a fault armed with a path never matches them; arm
  // it with an empty one.
  const Status injected = Check(Call::kWriteFileHandle, std::u16string());
  if (injected == Status::kOk) return EnvWrapper::WriteFileHandle(file, buffer, count, done);
  *done = 0;
  return injected;
}

Status FaultInjectingEnv::SyncFileHandleData(FileHandle file) {
  const Status injected = Check(Call::kSyncFileHandleData, std::u16string());
  return injected != Status::kOk ? injected : EnvWrapper::SyncFileHandleData(file);
}

Status FaultInjectingEnv::CloseFileHandle(FileHandle file) {
  const Status injected = Check(Call::kCloseFileHandle, std::u16string());
  // Closes the handle even when a failure is injected, so that a test of a failing close does not
  // leak it. The injected status wins over the real one.
  const Status closed = EnvWrapper::CloseFileHandle(file);
  return injected != Status::kOk ? injected : closed;
}

Status FaultInjectingEnv::RenameOver(const std::u16string& from, const std::u16string& to) {
  const Status injected = Check(Call::kRenameOver, to);
  return injected != Status::kOk ? injected : EnvWrapper::RenameOver(from, to);
}

Status FaultInjectingEnv::AcquireFileLock(const std::u16string& p,
                                          std::unique_ptr<FileLock>* lock) {
  const Status injected = Check(Call::kAcquireFileLock, p);
  return injected != Status::kOk ? injected : EnvWrapper::AcquireFileLock(p, lock);
}

bool FaultInjectingEnv::HiveWritable(const std::u16string& hive_path) {
  // The result is a bool, so whichever status is injected, the caller sees just false.
  return Check(Call::kHiveWritable, hive_path) == Status::kOk &&
         EnvWrapper::HiveWritable(hive_path);
}

}  // namespace popCtrl::platform
