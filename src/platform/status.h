// The seam's results, and the one place where they become the result codes
// that some interfaces of the component carry.
//
// Every call of the seam that can fail reports a Status. Each platform maps
// its own errors (errno, Win32 error codes) to a Status once, in one function
// of its folder (posix/posix_io.h, win32/win32_io.h); no platform error
// escapes src/platform/.
//
// Where an interface fixes Win32 result codes (the registry calls, whose
// results the host detection and the VIP source read) or HRESULTs (the file
// creation of the INI store), the codes below are those values, and a Status
// becomes one here and nowhere else. On Windows the system's registry gives
// its own codes, which are these (win32/registry_win32.cc checks it).
#ifndef ZPOPCTRL_PLATFORM_STATUS_H_
#define ZPOPCTRL_PLATFORM_STATUS_H_

#include <cstdint>

namespace popCtrl::platform {

enum class Status {
  kOk,
  kNotFound,       // no such file, or a folder on the way is missing
  kAlreadyExists,  // exclusive create of a name that exists
  kAccessDenied,
  kTooLarge,       // over the caller's size limit; nothing was read
  kTimedOut,       // one holder kept a lock for the whole kLockWaitMilliseconds
  kQueueTimedOut,  // a lock kept changing hands past kLockQueueMilliseconds
  kIoError,        // anything else the platform refused
};

// A short English text for the status ("access denied"), for log lines.
const char16_t* StatusText(Status status);

// Win32 result codes, with their Windows values.
constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorFileExists = 80;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorRegistryIoFailed = 1016;  // the hive could not be read or written

// HRESULTs: success, the generic failure, and a Win32 code as an HRESULT.
constexpr int32_t kHresultOk = 0;
constexpr int32_t kHresultFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t HresultFromWin32(int32_t code) {
  return code <= 0 ? code
                   : static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFF));
}

// The result of a registry call whose hive file could not be read, locked or
// written: kErrorSuccess for kOk, kErrorAccessDenied for kAccessDenied, else
// kErrorRegistryIoFailed.
int32_t RegistryResultFromStatus(Status status);

// The HRESULT of a file or folder creation: kHresultOk for kOk; the Win32
// code as an HRESULT for a missing path (ERROR_PATH_NOT_FOUND), something
// at the path (ERROR_FILE_EXISTS) and a refusal (ERROR_ACCESS_DENIED); else
// kHresultFail.
int32_t HresultFromStatus(Status status);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_STATUS_H_
