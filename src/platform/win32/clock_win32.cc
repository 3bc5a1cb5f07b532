// Calendar conversions on Windows. Local time comes from the C runtime,
// which reads the zone from TZ when it is set (in its own "XST-8XDT" form)
// and from the system's settings otherwise; UTC is plain arithmetic, exact
// for any date.
#include <time.h>

#include <cstdint>
#include <mutex>

#include "platform/portable/calendar.h"

namespace popCtrl::platform {

namespace {

// The C runtime reads TZ once, at its first conversion; a process that
// changes TZ later gets the new zone at its next conversion. Called with
// ZoneLock() held.
void ReadZoneIfChanged() {
  if (TzChangedSinceLastCall()) ::_tzset();
}

}  // namespace

bool ToLocalCalendar(int64_t seconds, CalendarTime* out) {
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

bool ToUtcCalendar(int64_t seconds, CalendarTime* out) {
  return CalendarFromUtcSeconds(seconds, out);
}

int64_t FromLocalCalendar(const CalendarTime& c) {
  struct tm tm = TmFromCalendar(c);
  std::lock_guard<Lock> hold(ZoneLock());
  ReadZoneIfChanged();
  return static_cast<int64_t>(::_mktime64(&tm));
}

}  // namespace popCtrl::platform
