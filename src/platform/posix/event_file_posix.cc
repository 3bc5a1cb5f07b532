// The POSIX event file: its name, its header with the state byte, the
// announcer record after it, and the byte locks that hold and guard it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/posix/named_event_posix.h"

namespace popCtrl::platform::named_events {

namespace {

constexpr size_t kMaxFileName = 255;
// "ZPEV", version 1, state non-signalled, padding.
constexpr char kFreshHeader[8] = {'Z', 'P', 'E', 'V', 1, 0, 0, 0};

// This process's announcer record.
std::string AnnouncerRecord() {
  static const std::string program = [] {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    const std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }();
  std::string record(kAnnouncerBytes, '\0');
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  for (int i = 0; i < 4; ++i) record[i] = static_cast<char>(pid >> (8 * i));
  record.replace(4, std::min(program.size(), kAnnouncerBytes - 5), program, 0,
                 std::min(program.size(), kAnnouncerBytes - 5));
  return record;
}

void ParseAnnouncer(const char* record, EventAnnouncer* out) {
  out->pid = 0;
  for (int i = 0; i < 4; ++i)
    out->pid |= static_cast<uint32_t>(static_cast<unsigned char>(record[i])) << (8 * i);
  out->program.assign(record + 4, ::strnlen(record + 4, kAnnouncerBytes - 4));
}

bool IsPlainUnit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'{' || c == u'}' || c == u'_' || c == u'.' || c == u'-';
}

}  // namespace

std::string EscapedFileName(const std::u16string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    // A leading '.' would make "." and ".." and hidden files.
    if (IsPlainUnit(c) && !(i == 0 && c == u'.')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    }
  }
  if (out.size() > kMaxFileName) out.clear();
  return out;
}

bool WriteFreshHeader(int fd) {
  if (::fchmod(fd, kEventFileMode) != 0) return false;
  int truncated;
  do {
    truncated = ::ftruncate(fd, 0);
  } while (truncated != 0 && errno == EINTR);
  if (truncated != 0) return false;
  ssize_t w;
  do {
    w = ::pwrite(fd, kFreshHeader, sizeof kFreshHeader, 0);
  } while (w < 0 && errno == EINTR);
  return w == static_cast<ssize_t>(sizeof kFreshHeader);
}

bool WriteEventState(int fd, char value) {
  ssize_t w;
  if (value != 0) {
    // Before the state, so that a peek that sees it signalled sees who did.
    const std::string record = AnnouncerRecord();
    do {
      w = ::pwrite(fd, record.data(), record.size(), kAnnouncerOffset);
    } while (w < 0 && errno == EINTR);
  }
  do {
    w = ::pwrite(fd, &value, 1, kStateOffset);
  } while (w < 0 && errno == EINTR);
  return w == 1;
}

EventWait ReadEventState(int fd) {
  char value = 0;
  ssize_t r;
  do {
    r = ::pread(fd, &value, 1, kStateOffset);
  } while (r < 0 && errno == EINTR);
  if (r != 1) return EventWait::kFailed;
  return value != 0 ? EventWait::kSignalled : EventWait::kNotSignalled;
}

EventPeek ReadPeekedState(int fd, EventAnnouncer* announcer) {
  char head[kAnnouncerOffset + kAnnouncerBytes] = {};
  ssize_t r;
  do {
    r = ::pread(fd, head, sizeof head, 0);
  } while (r < 0 && errno == EINTR);
  // What is not a regular file (a folder, a pipe) cannot be read so, and
  // is no event either.
  if (r < 0 && (errno == EISDIR || errno == ESPIPE)) return EventPeek::kAbsent;
  if (r <= kStateOffset || head[kStateOffset] == 0) return EventPeek::kNotSignalled;
  if (announcer != nullptr) ParseAnnouncer(head + kAnnouncerOffset, announcer);
  return EventPeek::kSignalled;
}

void ThisProcessAsAnnouncer(EventAnnouncer* out) { ParseAnnouncer(AnnouncerRecord().data(), out); }

LockWait SetLock(int fd, short type, off_t byte, uint32_t bound_ms) {
  LockWaitPacer pacer;
  return WaitForLock([=] { return LockAttemptOf(TryOfdByteLock(fd, type, byte)); }, pacer,
                     bound_ms);
}

}  // namespace popCtrl::platform::named_events
