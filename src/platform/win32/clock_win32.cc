// The Win32 clock: the system time, and the calendar. Local time comes from
// the C runtime, which reads the zone from TZ when it is set (in its own
// "XST-8XDT" form) and from the system's settings otherwise; UTC is plain
// arithmetic, exact for any date.
#include <time.h>

#include <cstdint>
#include <mutex>

#include "platform/platform_env.h"
#include "platform/portable/calendar.h"
#include "platform/win32/win32_io.h"

namespace popCtrl::platform {

namespace {

// The C runtime reads TZ once, at its first conversion; a process that
// changes TZ later gets the new zone at its next conversion. Called with
// ZoneLock() held.
void ReadZoneIfChanged() {
  if (TzChangedSinceLastCall()) ::_tzset();
}

}  // namespace

int64_t PlatformEnv::NowSeconds() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr uint64_t kTicksTo1970 = 116444736000000000ull;  // 100 ns units since 1601
  return static_cast<int64_t>((ticks - kTicksTo1970) / 10000000ull);
}

bool PlatformEnv::ToLocalCalendar(int64_t seconds, CalendarTime* out) {
  const __time64_t t = static_cast<__time64_t>(seconds);
  struct tm tm;
  {
    std::lock_guard<Lock> hold(ZoneLock());
    ReadZoneIfChanged();
    if (::_localtime64_s(&tm, &t) != 0) return false;
  }
  CalendarFromTm(tm, out);
  return true;
}

bool PlatformEnv::ToUtcCalendar(int64_t seconds, CalendarTime* out) {
  return CalendarFromUtcSeconds(seconds, out);
}

int64_t PlatformEnv::FromLocalCalendar(const CalendarTime& c) {
  struct tm tm = TmFromCalendar(c);
  std::lock_guard<Lock> hold(ZoneLock());
  ReadZoneIfChanged();
  return static_cast<int64_t>(::_mktime64(&tm));
}

}  // namespace popCtrl::platform
