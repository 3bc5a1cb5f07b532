/*
 * Wraps one platform file handle in a reference-counted object and turns platform statuses into
 * HRESULTs. Open must succeed before the transfer, seek and size methods can do anything but fail;
 * it stores the handle they share and the path GetPath reports. Reads, writes and seeks use the
 * handle's single position, so ReadAt and SetSize move it for the call that follows. Open and the
 * last Release both go through CloseOpenFile, which leaves the object without a file.
 */
#include "support/vx_file.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace popCtrl {

namespace {

using platform::Status;

// Bits above the low eight are dropped, so 0x123 acts as 0x23: read-write, create always, others
// may only read. The temporary bit is tested first and returns early, leaving access, creation and
// share at the defaults of FileOpenOptions.
platform::FileOpenOptions OptionsFromMode(uint32_t mode) {
  platform::FileOpenOptions options;
  mode &= 0xFF;
  if (mode & kVxFileTemporary) {
    options.temporary = true;
    return options;
  }
  options.access =
      (mode & kVxFileReadWrite) ? platform::FileAccess::kReadWrite : platform::FileAccess::kRead;
  options.creation = (mode & kVxFileCreate) ? platform::FileCreation::kCreateAlways
                                            : platform::FileCreation::kOpenExisting;
  options.share =
      (mode & kVxFileShareRead) ? platform::FileShare::kRead : platform::FileShare::kReadWrite;
  return options;
}

}  // namespace

HRESULT VxFile::QueryInterface(ZPC_REFIID iid_ref, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const GUID* iid = ZpcIidAddress(iid_ref);
  if (iid == nullptr || (*iid != IID_IUnknown && *iid != IID_IVxFile)) return E_NOINTERFACE;
  *out = static_cast<IVxFile*>(this);
  // The pointer handed out carries its own reference, which the caller must Release.
  AddRef();
  return S_OK;
}

ZPC_ULONG VxFile::AddRef() { return ++ref_count_; }

ZPC_ULONG VxFile::Release() {
  // A count of 0 also ends in destruction, so a Release without any AddRef cannot wrap the
  // counter.
  if (ref_count_ > 1) return --ref_count_;
  // The defaulted destructor does not call CloseOpenFile, so the close has to come before delete.
  CloseOpenFile();
  delete this;
  return 0;
}

bool VxFile::CloseOpenFile() {
  if (handle_ == platform::kInvalidFileHandle) return true;
  // Closing always flushes first; only the close's own result counts.
  platform::FlushFileHandle(handle_);
  const Status status = platform::CloseFileHandle(handle_);
  // Cleared even when the close failed, so the same handle is not closed twice and a later Open
  // can go ahead.
  handle_ = platform::kInvalidFileHandle;
  return status == Status::kOk;
}

HRESULT VxFile::Open(const char16_t* path, uint32_t mode) {
  if (path == nullptr) return E_INVALIDARG;
  // From here the old path is gone, even if closing the old file fails; a null path returned
  // earlier and left file and path untouched.
  path_.reset();
  path_length_ = 0;
  if (!CloseOpenFile()) return E_FAIL;

  size_t units = 0;
  while (path[units] != 0) ++units;
  // The stored length counts the terminator and must fit 32 bits.
  if (units == 0 || units >= std::numeric_limits<uint32_t>::max() - 2) return E_FAIL;
  // For "a.b" units is 3: five units are allocated, four are filled, and path_length_ becomes 4.
  path_.reset(new (std::nothrow) char16_t[units + 2]);
  if (!path_) return E_FAIL;
  std::memcpy(path_.get(), path, units * sizeof(char16_t));
  path_[units] = 0;
  path_length_ = static_cast<uint32_t>(units + 1);

  // Opened into a local, so a failed open leaves handle_ invalid while path_ stays set.
  platform::FileHandle handle;
  if (platform::OpenFileHandle(std::u16string(path, units), OptionsFromMode(mode), &handle) !=
      Status::kOk)
    return E_FAIL;
  handle_ = handle;
  return S_OK;
}

HRESULT VxFile::Read(void* buffer, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (buffer == nullptr || handle_ == platform::kInvalidFileHandle) return E_FAIL;
  uint32_t got = 0;
  const Status status = platform::ReadFileHandle(handle_, buffer, count, &got);
  // Passed on even when the read failed, so the caller sees the count the platform reported.
  if (done != nullptr) *done = got;
  return status == Status::kOk ? S_OK : E_FAIL;
}

HRESULT VxFile::Write(const void* buffer, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (buffer == nullptr || handle_ == platform::kInvalidFileHandle) return E_FAIL;
  uint32_t put = 0;
  const Status status = platform::WriteFileHandle(handle_, buffer, count, &put);
  if (done != nullptr) *done = put;
  return status == Status::kOk ? S_OK : E_FAIL;
}

HRESULT VxFile::Seek(int64_t distance, uint32_t origin, int64_t* position) {
  if (handle_ == platform::kInvalidFileHandle) return E_FAIL;
  platform::SeekOrigin from;
  switch (origin) {
    case kVxSeekBegin:
      // Negative distances are refused for this origin only; -4 from the end of a 10-byte file
      // gives position 6.
      if (distance < 0) return E_FAIL;
      from = platform::SeekOrigin::kBegin;
      break;
    case kVxSeekCurrent:
      from = platform::SeekOrigin::kCurrent;
      break;
    case kVxSeekEnd:
      from = platform::SeekOrigin::kEnd;
      break;
    default:
      return E_FAIL;
  }
  int64_t moved = 0;
  if (platform::SeekFileHandle(handle_, distance, from, &moved) != Status::kOk) return E_FAIL;
  if (position != nullptr) *position = moved;
  return S_OK;
}

HRESULT VxFile::Tell(int64_t* position) {
  if (handle_ == platform::kInvalidFileHandle) return E_FAIL;
  int64_t current = 0;
  if (platform::TellFileHandle(handle_, &current) != Status::kOk) return E_FAIL;
  if (position != nullptr) *position = current;
  return S_OK;
}

HRESULT VxFile::SetSize(int64_t size, int64_t* new_size) {
  if (handle_ == platform::kInvalidFileHandle || size < 0) return E_FAIL;
  // The seek comes first so that the position ends at the new size; if the resize then fails, the
  // position has already moved.
  if (platform::SeekFileHandle(handle_, size, platform::SeekOrigin::kBegin, nullptr) !=
          Status::kOk ||
      platform::SetFileHandleSize(handle_, size) != Status::kOk)
    return E_FAIL;
  if (new_size != nullptr && Failed(GetSize(new_size))) return E_FAIL;
  return S_OK;
}

HRESULT VxFile::GetSize(int64_t* size) {
  if (size == nullptr || handle_ == platform::kInvalidFileHandle) return E_FAIL;
  return platform::GetFileHandleSize(handle_, size) == Status::kOk ? S_OK : E_FAIL;
}

HRESULT VxFile::Flush() {
  if (handle_ == platform::kInvalidFileHandle) return E_FAIL;
  return platform::FlushFileHandle(handle_) == Status::kOk ? S_OK : E_FAIL;
}

HRESULT VxFile::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (handle_ == platform::kInvalidFileHandle) return E_FAIL;
  if (offset < 0 || buffer == nullptr || count == 0) return E_INVALIDARG;
  if (Failed(Seek(offset, kVxSeekBegin, nullptr))) return E_FAIL;
  return Read(buffer, count, done);
}

HRESULT VxFile::GetPath(char16_t* buffer, uint32_t* length) {
  if (length == nullptr) return E_INVALIDARG;
  // A buffer that is too small still gets S_OK, so callers must compare lengths: with 4 units
  // stored and *length 3, nothing is copied and *length becomes 4.
  if (buffer != nullptr && path_ && *length >= path_length_)
    std::memcpy(buffer, path_.get(), path_length_ * sizeof(char16_t));
  *length = path_length_;
  return S_OK;
}

}  // namespace popCtrl
