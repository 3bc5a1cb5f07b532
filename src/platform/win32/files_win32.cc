// The Win32 whole-file calls, folders, and the primitives of the atomic save.
// clang-format off
#include "platform/win32/win32_io.h"  // <windows.h>, which <ntsecapi.h> needs first
#include <ntsecapi.h>                 // RtlGenRandom
// clang-format on

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_env.h"
#include "platform/win32/win32_text.h"

namespace popCtrl::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder that holds the last component; empty when there is none.
std::wstring ParentFolder(const std::wstring& p) {
  const size_t root = RootLength(p);
  if (p.size() <= root) return std::wstring();
  const size_t sep = p.rfind(L'\\');
  if (sep == std::wstring::npos || sep < root) return p.substr(0, root);
  return WithoutTrailingSeparators(p.substr(0, sep));
}

bool StartsWithNoCase(const wchar_t* text, const std::wstring& prefix) {
  size_t n = 0;
  while (text[n] != L'\0' && n < prefix.size()) ++n;
  return n == prefix.size() && ::CompareStringOrdinal(text, static_cast<int>(n), prefix.data(),
                                                      static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// Renames the file at from over the one at to in the same folder with
// POSIX semantics, which replaces the name even while others have the old
// file open (and sharing deleting); false where the system has no such
// rename or refuses it, nothing changed.
bool RenameOverOpenFile(const wchar_t* from, std::wstring_view to) {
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
  const std::wstring_view name = sep == std::wstring_view::npos ? to : to.substr(sep + 1);
  const size_t bytes = offsetof(RenameInfoEx, name) + (name.size() + 1) * sizeof(wchar_t);
  std::vector<uint64_t> block((bytes + 7) / 8, 0);  // aligned for the handle field
  auto* info = reinterpret_cast<RenameInfoEx*>(block.data());
  info->flags = kReplaceIfExists | kPosixSemantics;
  info->root_directory = nullptr;
  info->name_bytes = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->name, name.data(), name.size() * sizeof(wchar_t));  // the block ends in zeros

  ScopedHandle file(::CreateFileW(from, DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && ::SetFileInformationByHandle(file.get(), kFileRenameInfoEx, info,
                                                      static_cast<DWORD>(bytes));
}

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

Status PlatformEnv::Stat(const std::u16string& path, FileInfo* info) {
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
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &target)) return LastErrorStatus();
  info->is_directory = (target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->size = (static_cast<uint64_t>(target.nFileSizeHigh) << 32) | target.nFileSizeLow;
  return Status::kOk;
}

Status PlatformEnv::ReadFile(const std::u16string& path, uint64_t max_bytes, Buffer* out) {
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

Status PlatformEnv::CreateNewFile(const std::u16string& path) {
  ScopedHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() ? Status::kOk : LastErrorStatus();
}

Status PlatformEnv::CreateDirectories(const std::u16string& path) {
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

Status PlatformEnv::RemoveFile(const std::u16string& path) {
  return ::DeleteFileW(WidePathText(path).c_str()) ? Status::kOk : LastErrorStatus();
}

Status PlatformEnv::RenameFileNoReplace(const std::u16string& from, const std::u16string& to) {
  if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0)) return Status::kOk;
  return LastErrorStatus();
}

Status PlatformEnv::ListFolder(const std::u16string& folder, const std::u16string& prefix,
                               std::vector<FolderEntry>* entries) {
  entries->clear();
  std::wstring pattern = WidePath(folder);
  if (!pattern.empty() && pattern.back() != L'\\') pattern.push_back(L'\\');
  const std::wstring wide_prefix = WideText(prefix);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW((pattern + wide_prefix + L"*").c_str(), FindExInfoBasic,
                                     &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder with nothing that matches.
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Status::kOk : StatusFromWin32Error(error);
  }
  do {
    // The pattern also matches short 8.3 names; only the long name counts.
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0 ||
        !StartsWithNoCase(found.cFileName, wide_prefix))
      continue;
    FolderEntry entry;
    entry.name = FromWide(found.cFileName, std::wcslen(found.cFileName));
    entry.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries->push_back(std::move(entry));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return Status::kOk;
}

Status PlatformEnv::CheckFolderWritable(const std::u16string& folder) {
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

// Files take the inherited permissions of their folder: nothing of the
// replaced file is carried over.
Status PlatformEnv::CreateSaveFile(const std::u16string& path, const std::u16string&,
                                   FileHandle* file) {
  const HANDLE handle = ::CreateFileW(WidePathText(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *file = kInvalidFileHandle;
    return LastErrorStatus();
  }
  *file = reinterpret_cast<FileHandle>(handle);
  return Status::kOk;
}

Status PlatformEnv::RenameOver(const std::u16string& from, const std::u16string& to) {
  const WidePathText source(from);
  const WidePathText target(to);
  // A file that is open cannot be replaced by a rename, whatever it
  // shares, except with POSIX semantics (Windows 10 on NTFS), where a
  // reader that shares deleting (as ReadFile does) keeps the old content
  // and the name takes the new file at once. Elsewhere the replace waits
  // for readers, which hold the file for one read.
  const int64_t start = MonotonicMilliseconds();
  ShortPause pause;
  for (;;) {
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return Status::kOk;
    const DWORD error = ::GetLastError();
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (busy && RenameOverOpenFile(source.c_str(), target.c_str())) return Status::kOk;
    if (!busy || MonotonicMilliseconds() - start >= kLockWaitMilliseconds)
      return StatusFromWin32Error(error);
    pause.Wait();
  }
}

uint64_t PlatformEnv::RandomNonce() {
  uint64_t nonce = 0;
  if (RtlGenRandom(&nonce, sizeof nonce)) return nonce;
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return static_cast<uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull ^ ::GetCurrentProcessId();
}

}  // namespace popCtrl::platform
