// Win32 implementation of Env.
// clang-format off
#include "platform/win32/win32_io.h"  // <windows.h>, which <ntsecapi.h> needs first
#include <ntsecapi.h>                 // RtlGenRandom
// clang-format on

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/module_state.h"
#include "platform/testing.h"

namespace popCtrl::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Length of the part of a path ('\\' separators) that names its root and is
// never created or cut: "C:\", "C:", "\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\"; 0 for a relative path.
size_t RootLength(const std::wstring& p) {
  auto skip_component = [&p](size_t from) {  // past the next '\\', or to the end
    const size_t sep = p.find(L'\\', from);
    return sep == std::wstring::npos ? p.size() : sep + 1;
  };
  size_t pos = 0;
  if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) return skip_component(skip_component(8));
  if (p.compare(0, 4, L"\\\\?\\") == 0 || p.compare(0, 4, L"\\\\.\\") == 0) {
    pos = 4;
  } else if (p.compare(0, 2, L"\\\\") == 0) {
    return skip_component(skip_component(2));
  }
  if (p.size() >= pos + 2 && p[pos + 1] == L':') {
    pos += 2;
    if (p.size() > pos && p[pos] == L'\\') ++pos;
    return pos;
  }
  if (pos == 0 && !p.empty() && p[0] == L'\\') return 1;
  return pos;
}

// The path with trailing separators removed, its root kept whole.
std::wstring WithoutTrailingSeparators(std::wstring p) {
  const size_t root = RootLength(p);
  while (p.size() > root && p.size() > 1 && p.back() == L'\\') p.pop_back();
  return p;
}

// The folder that holds the last component; empty when there is none.
std::wstring ParentFolder(const std::wstring& p) {
  const size_t root = RootLength(p);
  if (p.size() <= root) return std::wstring();
  const size_t sep = p.rfind(L'\\');
  if (sep == std::wstring::npos || sep < root) return p.substr(0, root);
  return WithoutTrailingSeparators(p.substr(0, sep));
}

uint64_t RandomNonce() {
  uint64_t nonce = 0;
  if (RtlGenRandom(&nonce, sizeof nonce)) return nonce;
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return static_cast<uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull ^ ::GetCurrentProcessId();
}

// "<path>.tmp.<pid>.<nonce>.<n>": the pid and a random nonce drawn anew in
// every process tell savers apart, the counter the saves of one process, so
// a leftover of a saver that died can never be met again by a later one.
std::wstring TemporaryName(const std::wstring& target) {
  static const uint64_t nonce = RandomNonce();
  static std::atomic<uint64_t> counter{0};
  wchar_t suffix[64];
  std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".tmp.%lu.%016llx.%llu",
                static_cast<unsigned long>(::GetCurrentProcessId()),
                static_cast<unsigned long long>(nonce),
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return target + suffix;
}

bool StartsWithNoCase(const wchar_t* text, const std::wstring& prefix) {
  size_t n = 0;
  while (text[n] != L'\0' && n < prefix.size()) ++n;
  return n == prefix.size() && ::CompareStringOrdinal(text, static_cast<int>(n), prefix.data(),
                                                      static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// Removes "<data file>.tmp.*" beside the data file. Called with the data
// file's lock held, which every saver holds, so whatever matches was left by
// a saver that died mid-save. Once per path and load of the module:
// leftovers are only litter now, not a hazard.
void RemoveLeftoverTemporaries(const std::wstring& data_path) {
  static ModuleState<KeysSeen<std::wstring>> swept;
  if (!swept->Insert(data_path)) return;
  const size_t sep = data_path.rfind(L'\\');
  const std::wstring folder =
      sep == std::wstring::npos ? std::wstring() : data_path.substr(0, sep + 1);
  const std::wstring prefix =
      (sep == std::wstring::npos ? data_path : data_path.substr(sep + 1)) + L".tmp.";
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW((folder + prefix + L"*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The pattern also matches short 8.3 names; only the long name counts.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        StartsWithNoCase(found.cFileName, prefix))
      ::DeleteFileW((folder + found.cFileName).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// Renames the file at from over the one at to in the same folder with
// POSIX semantics, which replaces the name even while others have the old
// file open (and sharing deleting); false where the system has no such
// rename or refuses it, nothing changed.
bool RenameOverOpenFile(const std::wstring& from, const std::wstring& to) {
  // FILE_RENAME_INFO with the flags word of Windows 10, whose headers this
  // build does not target.
  struct RenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD name_bytes;
    WCHAR name[1];
  };
  static_assert(offsetof(RenameInfoEx, name) == offsetof(FILE_RENAME_INFO, FileName),
                "FILE_RENAME_INFO layout");
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
  constexpr DWORD kPosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS

  // A bare name renames within the file's own folder.
  const size_t sep = to.rfind(L'\\');
  const std::wstring name = sep == std::wstring::npos ? to : to.substr(sep + 1);
  const size_t bytes = offsetof(RenameInfoEx, name) + (name.size() + 1) * sizeof(wchar_t);
  std::vector<uint64_t> block((bytes + 7) / 8, 0);  // aligned for the handle field
  auto* info = reinterpret_cast<RenameInfoEx*>(block.data());
  info->flags = kReplaceIfExists | kPosixSemantics;
  info->root_directory = nullptr;
  info->name_bytes = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));

  ScopedHandle file(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && ::SetFileInformationByHandle(file.get(), kFileRenameInfoEx, info,
                                                      static_cast<DWORD>(bytes));
}

// A lock file's bytes: the holder has an exclusive lock on the first, each
// waiter a shared one on the second. LockFileEx locks belong to the handle,
// so two holders in one process exclude each other as two processes do.
constexpr uint64_t kHolderByte = 0;
constexpr uint64_t kWaiterByte = 1;

// Where each holder leaves its mark, past the locked bytes (which no other
// handle may read or write): the performance counter when it took the lock,
// which no other holder of the same lock can share. Waiters read it to tell
// whether the lock changed hands.
constexpr DWORD kHolderMarkOffset = 8;

uint64_t HolderMark(HANDLE file) {
  uint64_t mark = 0;  // an empty lock file, or a holder that left none
  OVERLAPPED at = {};
  at.Offset = kHolderMarkOffset;
  DWORD done = 0;
  ::ReadFile(file, &mark, sizeof mark, &done, &at);
  return mark;
}

// A failed write only makes the waiters give up sooner, as for a holder
// that leaves no mark.
void LeaveHolderMark(HANDLE file) {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  const uint64_t mark = static_cast<uint64_t>(now.QuadPart);
  OVERLAPPED at = {};
  at.Offset = kHolderMarkOffset;
  DWORD done = 0;
  ::WriteFile(file, &mark, sizeof mark, &done, &at);
}

class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(HANDLE file) : file_(file) {}
  // Unlocked before the close: the system may release the locks of a
  // closed handle only some time later.
  ~Win32FileLock() override {
    UnlockByte(file_, kHolderByte);
    ::CloseHandle(file_);
  }

 private:
  HANDLE file_;  // the open lock file
};

// Whether some other handle holds a lock on the byte: an exclusive attempt
// fails exactly then (and is dropped again at once when it succeeds).
bool OthersHoldByte(HANDLE file, uint64_t byte) {
  if (!TryByteLock(file, /*exclusive=*/true, byte)) return true;
  UnlockByte(file, byte);
  return false;
}

class Win32Env : public Env {
 public:
  int64_t NowSeconds() override {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kTicksTo1970 = 116444736000000000ull;  // 100 ns units since 1601
    return static_cast<int64_t>((ticks - kTicksTo1970) / 10000000ull);
  }

  std::u16string ExecutablePath() override {
    const std::wstring path = ModuleFileName(nullptr);
    return ModulePathFromWide(path.data(), path.size());
  }

  std::u16string ModulePath() override {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&DefaultEnv), &module))
      return std::u16string();
    const std::wstring path = ModuleFileName(module);
    return ModulePathFromWide(path.data(), path.size());
  }

  Status Stat(const std::u16string& path, FileInfo* info) override {
    const std::wstring native = WidePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data))
      return LastErrorStatus();
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      info->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      return Status::kOk;
    }
    // A symbolic link or junction: what it leads to, as stat follows links.
    ScopedHandle file(::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION target;
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &target))
      return LastErrorStatus();
    info->is_directory = (target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->size = (static_cast<uint64_t>(target.nFileSizeHigh) << 32) | target.nFileSizeLow;
    return Status::kOk;
  }

  Status ReadFile(const std::u16string& path, uint64_t max_bytes, Buffer* out) override {
    // Shared for writing and deleting too: a saver in another process that
    // replaces the file meanwhile is not refused, and this handle goes on
    // reading the old content.
    ScopedHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return LastErrorStatus();
    if (!IsRegularFile(file.get())) return Status::kAccessDenied;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size)) return LastErrorStatus();
    const uint64_t bytes = static_cast<uint64_t>(size.QuadPart);
    if (bytes > max_bytes) return Status::kTooLarge;
    if (bytes > SIZE_MAX || !out->Resize(static_cast<size_t>(bytes))) return Status::kIoError;
    size_t got = 0;
    while (got < bytes) {
      const size_t left = static_cast<size_t>(bytes) - got;
      const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD r = 0;
      if (!::ReadFile(file.get(), out->data() + got, chunk, &r, nullptr)) return LastErrorStatus();
      if (r == 0) return Status::kIoError;  // shrank under us
      got += r;
    }
    return Status::kOk;
  }

  Status WriteFileAtomic(const std::u16string& path, const void* data, size_t n) override {
    const std::wstring target = WidePath(path);
    std::wstring temp;
    ScopedHandle file;
    // CREATE_NEW stays as a last guard; a clash would need a repeated nonce.
    for (int attempt = 0; attempt < 4 && !file.valid(); ++attempt) {
      temp = TemporaryName(target);
      file.Reset(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file.valid()) return LastErrorStatus();
    // The data reaches the disk before the rename, or a crash could leave an
    // empty file under the old name, which would load as an empty day.
    const bool written =
        WriteAll(file.get(), static_cast<const char*>(data), n) && ::FlushFileBuffers(file.get());
    const DWORD write_error = ::GetLastError();
    const bool closed = ::CloseHandle(file.Release()) != 0;
    if (!written || !closed) {
      ::DeleteFileW(temp.c_str());
      return written ? Status::kIoError : StatusFromWin32Error(write_error);
    }
    // A file that is open cannot be replaced by a rename, whatever it
    // shares, except with POSIX semantics (Windows 10 on NTFS), where a
    // reader that shares deleting (as ReadFile does) keeps the old content
    // and the name takes the new file at once. Elsewhere the replace waits
    // for readers, which hold the file for one read.
    const int64_t start = MonotonicMilliseconds();
    ShortPause pause;
    for (;;) {
      if (::MoveFileExW(temp.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Status::kOk;
      const DWORD error = ::GetLastError();
      const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
      if (busy && RenameOverOpenFile(temp, target)) return Status::kOk;
      if (!busy || MonotonicMilliseconds() - start >= kLockWaitMilliseconds) {
        ::DeleteFileW(temp.c_str());
        return StatusFromWin32Error(error);
      }
      pause.Wait();
    }
  }

  Status CreateNewFile(const std::u16string& path) override {
    ScopedHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() ? Status::kOk : LastErrorStatus();
  }

  Status CreateDirectories(const std::u16string& path) override {
    const std::wstring p = WithoutTrailingSeparators(WidePath(path));
    if (p.empty()) return Status::kNotFound;
    DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Status::kOk : Status::kAlreadyExists;
    // Create each missing level from the top down; a level that exists (or
    // that another process creates meanwhile) is passed, also where this
    // caller could not have created it.
    const size_t root = RootLength(p);
    for (size_t pos = root; pos <= p.size(); ++pos) {
      if (pos != p.size() && p[pos] != L'\\') continue;
      if (pos == root) continue;
      const std::wstring level = p.substr(0, pos);
      if (::CreateDirectoryW(level.c_str(), nullptr)) continue;
      const DWORD error = ::GetLastError();
      const DWORD there = ::GetFileAttributesW(level.c_str());
      if (there == INVALID_FILE_ATTRIBUTES) return StatusFromWin32Error(error);
      // A file on the way is kNotFound, as a missing folder on the way
      // would be; a file at the path itself is something else there.
      if ((there & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return pos == p.size() ? Status::kAlreadyExists : Status::kNotFound;
    }
    attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorStatus();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Status::kOk : Status::kAlreadyExists;
  }

  Status RemoveFile(const std::u16string& path) override {
    return ::DeleteFileW(WidePath(path).c_str()) ? Status::kOk : LastErrorStatus();
  }

  Status ListFolder(const std::u16string& path, std::vector<std::u16string>* names) override {
    names->clear();
    WIN32_FIND_DATAW found;
    std::wstring pattern = WithoutTrailingSeparators(WidePath(path));
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return LastErrorStatus();
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names->push_back(FromWide(name.data(), name.size()));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return Status::kOk;
  }

  Status LockDataFile(const std::u16string& path, std::unique_ptr<FileLock>* lock) override {
    const std::wstring data = WidePath(path);
    const std::wstring lock_path = data + L".lock";
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself, which is
    // refused below like anything else that is not a regular file. The lock
    // file takes the folder's inherited permissions, as the data file does.
    ScopedHandle file(::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                    nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return LastErrorStatus();
    if (!IsRegularFile(file.get())) return Status::kAccessDenied;
    // A process that has just let the lock go would otherwise take it again
    // before any sleeping waiter wakes, and starve the others: a newcomer
    // that sees waiters queues behind them.
    const HANDLE h = file.get();
    const bool others_waiting = OthersHoldByte(h, kWaiterByte);
    const bool queued = TryByteLock(h, /*exclusive=*/false, kWaiterByte);
    const LockWait waited =
        WaitForLock([h] { return TryByteLock(h, /*exclusive=*/true, kHolderByte); },
                    [h] { return HolderMark(h); }, kLockWaitMilliseconds, kLockQueueMilliseconds,
                    others_waiting);
    const DWORD error = ::GetLastError();
    if (queued) UnlockByte(h, kWaiterByte);
    if (waited != LockWait::kHeld) {
      return waited == LockWait::kTimedOut        ? Status::kTimedOut
             : waited == LockWait::kQueueTimedOut ? Status::kQueueTimedOut
                                                  : StatusFromWin32Error(error);
    }
    LeaveHolderMark(h);
    lock->reset(new Win32FileLock(file.Release()));
    RemoveLeftoverTemporaries(data);
    return Status::kOk;
  }

  Status RenameFileNoReplace(const std::u16string& from, const std::u16string& to) override {
    if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0)) return Status::kOk;
    return LastErrorStatus();
  }

  std::u16string EnvironmentVariable(const char* name) override {
    const std::wstring wide_name = WideFromUtf8(name);
    std::wstring value(64, L'\0');
    for (;;) {
      const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                static_cast<DWORD>(value.size()));
      if (n == 0) return std::u16string();  // unset, or set to nothing
      // A short buffer gives the size needed with the terminator.
      if (n < value.size()) return FromWide(value.data(), n);
      value.resize(n);
    }
  }

  Status SetWorkingDirectory(const std::u16string& path) override {
    return ::SetCurrentDirectoryW(WidePath(path).c_str()) ? Status::kOk : LastErrorStatus();
  }
};


// Whether the caller's token (the thread's when it impersonates, else the
// process's) may add files and folders to the folder by its security
// descriptor: AccessCheck looks, where a probe file would touch the disk.
// When the descriptor or the token cannot be had, the folder's own error is
// all that is known, and it counts as writable.
Status CheckFolderAccess(const std::wstring& folder) {
  wchar_t volume[MAX_PATH + 1];
  DWORD volume_flags = 0;
  if (::GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1) &&
      ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &volume_flags, nullptr, 0) &&
      (volume_flags & FILE_READ_ONLY_VOLUME) != 0)
    return Status::kAccessDenied;

  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  ::GetFileSecurityW(folder.c_str(), what, nullptr, 0, &needed);
  if (needed == 0) return Status::kOk;
  std::vector<uint64_t> descriptor((needed + 7) / 8);  // aligned for the descriptor's fields
  if (!::GetFileSecurityW(folder.c_str(), what, descriptor.data(), needed, &needed))
    return Status::kOk;

  HANDLE token = nullptr;
  const DWORD token_access = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE;
  if (!::OpenThreadToken(::GetCurrentThread(), token_access, TRUE, &token) &&
      !::OpenProcessToken(::GetCurrentProcess(), token_access, &token))
    return Status::kOk;
  ScopedHandle primary(token);
  HANDLE impersonation = nullptr;
  if (!::DuplicateToken(primary.get(), SecurityImpersonation, &impersonation)) return Status::kOk;
  ScopedHandle checked(impersonation);

  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  DWORD desired = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  ::MapGenericMask(&desired, &mapping);
  uint64_t privileges[32];  // a PRIVILEGE_SET with room to spare
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (!::AccessCheck(descriptor.data(), checked.get(), desired, &mapping,
                     reinterpret_cast<PRIVILEGE_SET*>(privileges), &privileges_size, &granted,
                     &allowed))
    return Status::kOk;
  return allowed ? Status::kOk : Status::kAccessDenied;
}

}  // namespace

Env* DefaultEnv() {
  static ModuleState<Win32Env> env;
  return &*env;
}

Status CheckFolderWritable(const std::u16string& folder) {
  std::wstring path = WithoutTrailingSeparators(WidePath(folder));
  for (;;) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Status::kAlreadyExists;
      return CheckFolderAccess(path);
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      return StatusFromWin32Error(error);
    const std::wstring parent = ParentFolder(path);
    if (parent.empty() || parent == path) return Status::kNotFound;
    path = parent;
  }
}

bool IsAbsolutePath(const std::u16string& path) {
  auto separator = [](char16_t c) { return c == u'/' || c == u'\\'; };
  if (path.size() >= 3 && path[1] == u':' && separator(path[2])) {
    const char16_t drive = static_cast<char16_t>(path[0] | 0x20);
    return drive >= u'a' && drive <= u'z';
  }
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::GetCurrentThreadId()); }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

}  // namespace popCtrl::platform
