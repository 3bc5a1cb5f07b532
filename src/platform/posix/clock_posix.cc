// The POSIX clock: time(2), and the C library's breakdowns in the process's
// zone (TZ) and in UTC.
#include <time.h>

#include <mutex>

#include "platform/platform_env.h"
#include "platform/portable/calendar.h"

namespace popCtrl::platform {

int64_t PlatformEnv::NowSeconds() { return static_cast<int64_t>(::time(nullptr)); }

bool PlatformEnv::ToLocalCalendar(int64_t seconds, CalendarTime* out) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  {
    // localtime_r need not look at TZ again, mktime does: both follow a TZ
    // the process changed, as on Windows. Not tzset at every call, which
    // reads the zone file again when TZ is unset.
    std::lock_guard<Lock> hold(ZoneLock());
    if (TzChangedSinceLastCall()) ::tzset();
  }
  if (::localtime_r(&t, &tm) == nullptr) return false;
  CalendarFromTm(tm, out);
  return true;
}

bool PlatformEnv::ToUtcCalendar(int64_t seconds, CalendarTime* out) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (::gmtime_r(&t, &tm) == nullptr) return false;
  CalendarFromTm(tm, out);
  return true;
}

int64_t PlatformEnv::FromLocalCalendar(const CalendarTime& c) {
  struct tm tm = TmFromCalendar(c);
  return static_cast<int64_t>(::mktime(&tm));
}

}  // namespace popCtrl::platform
