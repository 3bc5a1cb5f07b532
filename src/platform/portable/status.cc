/*
 * Turns a Status into fixed text for people, a registry error code or an HRESULT, by stateless
 * mappings that lose detail to differing degrees.
 */
#include "platform/status.h"

namespace popCtrl::platform {

const char16_t* StatusText(Status status) {
  switch (status) {
    case Status::kOk:
      return u"ok";
    case Status::kNotFound:
      return u"not found, or a file on the way";
    case Status::kAlreadyExists:
      return u"something else is at the path";
    case Status::kAccessDenied:
      return u"access denied";
    case Status::kTooLarge:
      return u"too large";
    case Status::kTimedOut:
      return u"lock held by another process";
    case Status::kQueueTimedOut:
      return u"lock passed among other processes for too long";
    // Shares the return after the switch, which also catches values outside the enumeration, so
    // the result is never null.
    case Status::kIoError:
      break;
  }
  return u"I/O error";
}

// Even kNotFound and lock timeouts become kErrorRegistryIoFailed; UpdateHive therefore handles a
// missing hive before mapping.
int32_t RegistryResultFromStatus(Status status) {
  if (status == Status::kOk) return kErrorSuccess;
  return status == Status::kAccessDenied ? kErrorAccessDenied : kErrorRegistryIoFailed;
}

int32_t HresultFromStatus(Status status) {
  switch (status) {
    case Status::kOk:
      return kHresultOk;
    case Status::kNotFound:
      return HresultFromWin32(kErrorPathNotFound);
    case Status::kAlreadyExists:
      return HresultFromWin32(kErrorFileExists);
    case Status::kAccessDenied:
      return HresultFromWin32(kErrorAccessDenied);
    // kTooLarge, both timeouts and kIoError become indistinguishable here.
    default:
      return kHresultFail;
  }
}

}  // namespace popCtrl::platform
