// The atomic save and the data-file lock, once for every platform, over the
// primitives of each (env.h): temporary names, the order of write, sync and
// rename, what is removed on failure, and the removal of leftovers of savers
// that died.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/module_state.h"

namespace popCtrl::platform {

namespace {

// The temporary file of the next save of target. The nonce is drawn again
// whenever the process id changes: a forked child must not share its
// parent's names.
std::u16string TemporaryName(Env* env, const std::u16string& target) {
  static std::atomic<uint32_t> nonce_pid{0};
  static std::atomic<uint64_t> nonce{0};
  static std::atomic<uint64_t> counter{0};
  const uint32_t pid = env->CurrentProcessId();
  if (nonce_pid.load(std::memory_order_acquire) != pid) {  // first save, or a forked child
    nonce.store(env->RandomNonce(), std::memory_order_relaxed);
    nonce_pid.store(pid, std::memory_order_release);
  }
  char suffix[64];
  const int n =
      std::snprintf(suffix, sizeof suffix, ".tmp.%lu.%016llx.%llu", static_cast<unsigned long>(pid),
                    static_cast<unsigned long long>(nonce.load(std::memory_order_relaxed)),
                    static_cast<unsigned long long>(counter.fetch_add(1)));
  const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
  std::u16string name;
  name.reserve(target.size() + length);
  name.append(target).append(suffix, suffix + length);
  return name;
}

// Removes "<data file>.tmp.*" beside the data file. Called with the data
// file's lock held, which every saver holds, so whatever matches was left by
// a saver that died mid-save. Once per path and load of the module:
// leftovers are only litter now, not a hazard.
void RemoveLeftoverTemporaries(Env* env, const std::u16string& data_path) {
  static ModuleState<KeysSeen<std::u16string>> swept;
  if (!swept->Insert(data_path)) return;
  const size_t sep = data_path.find_last_of(env->PathSeparators());
  const std::u16string folder =
      sep == std::u16string::npos ? std::u16string() : data_path.substr(0, sep + 1);
  const std::u16string prefix = data_path.substr(folder.size()) + u".tmp.";
  std::vector<FolderEntry> entries;
  if (env->ListFolder(folder.empty() ? u"." : folder, prefix, &entries) != Status::kOk) return;
  for (const FolderEntry& entry : entries) {
    if (!entry.is_directory) env->RemoveFile(folder + entry.name);
  }
}

// Writes all n bytes through handles of at most 4 GiB - 1.
Status WriteAll(Env* env, FileHandle file, const char* data, size_t n) {
  while (n > 0) {
    const uint32_t chunk = n > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(n);
    uint32_t done = 0;
    const Status status = env->WriteFileHandle(file, data, chunk, &done);
    if (status != Status::kOk) return status;
    data += done;
    n -= done;
  }
  return Status::kOk;
}

}  // namespace

Status Env::WriteFileAtomic(const std::u16string& path, const void* data, size_t n) {
  std::u16string temp;
  FileHandle file = kInvalidFileHandle;
  Status status = Status::kAlreadyExists;
  // The exclusive create stays as a last guard; a clash would need a
  // repeated nonce.
  for (int attempt = 0; attempt < 4 && status == Status::kAlreadyExists; ++attempt) {
    temp = TemporaryName(this, path);
    status = CreateSaveFile(temp, path, &file);
  }
  if (status != Status::kOk) return status;
  // The data reaches the disk before the rename, or a crash could leave an
  // empty file under the old name, which would load as an empty day.
  Status written = WriteAll(this, file, static_cast<const char*>(data), n);
  if (written == Status::kOk) written = SyncFileHandleData(file);
  const Status closed = CloseFileHandle(file);
  if (written != Status::kOk || closed != Status::kOk) {
    RemoveFile(temp);
    return written != Status::kOk ? written : Status::kIoError;
  }
  status = RenameOver(temp, path);
  if (status != Status::kOk) RemoveFile(temp);
  return status;
}

Status Env::LockDataFile(const std::u16string& path, std::unique_ptr<FileLock>* lock) {
  const Status status = AcquireFileLock(path, lock);
  if (status == Status::kOk) RemoveLeftoverTemporaries(this, path);
  return status;
}

}  // namespace popCtrl::platform
