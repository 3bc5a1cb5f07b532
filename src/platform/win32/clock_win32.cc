// Calendar conversions on Windows. Local time comes from the C runtime,
// which reads the zone from TZ when it is set (in its own "XST-8XDT" form)
// and from the system's settings otherwise; UTC is plain arithmetic, exact
// for any date.
#include <time.h>

#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/clock_internal.h"

namespace popCtrl::platform {

namespace {

// The proleptic Gregorian date of the day that many days after 1970-01-01;
// the inverse of DaysFromCivil.
void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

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
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  int64_t year;
  int month;
  int day;
  CivilFromDays(days, &year, &month, &day);
  if (year < std::numeric_limits<int>::min() || year > std::numeric_limits<int>::max())
    return false;
  out->year = static_cast<int>(year);
  out->month = month;
  out->day = day;
  out->hour = static_cast<int>(rest / 3600);
  out->minute = static_cast<int>(rest % 3600 / 60);
  out->second = static_cast<int>(rest % 60);
  const int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  out->day_of_week = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
  return true;
}

int64_t FromLocalCalendar(const CalendarTime& c) {
  struct tm tm = TmFromCalendar(c);
  std::lock_guard<Lock> hold(ZoneLock());
  ReadZoneIfChanged();
  return static_cast<int64_t>(::_mktime64(&tm));
}

}  // namespace popCtrl::platform
