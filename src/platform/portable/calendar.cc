#include "platform/portable/calendar.h"

#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>

#include "platform/module_state.h"

namespace popCtrl::platform {

namespace {

// The C library's zone, as TZ said when it was last read.
struct Zone {
  Lock lock;          // see ZoneLock()
  bool read = false;  // TZ was read since the module loaded
  std::string tz;     // TZ at the last reading; a NUL alone for none, which no set value can be

  // At unload; the next load reads TZ again.
  void Release() {
    std::lock_guard<Lock> hold(lock);
    read = false;
    std::string().swap(tz);
  }
};

Zone& TheZone() {
  static ModuleState<Zone> zone;
  return *zone;
}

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

}  // namespace

Lock& ZoneLock() { return TheZone().lock; }

bool TzChangedSinceLastCall() {
  Zone& zone = TheZone();
  const char* tz = std::getenv("TZ");
  const std::string now = tz == nullptr ? std::string(1, '\0') : std::string(tz);
  if (zone.read && zone.tz == now) return false;
  zone.read = true;
  zone.tz = now;
  return true;
}

void CalendarFromTm(const struct tm& tm, CalendarTime* out) {
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  out->day_of_week = tm.tm_wday;
}

struct tm TmFromCalendar(const CalendarTime& c) {
  struct tm tm = {};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  tm.tm_wday = c.day_of_week;
  tm.tm_isdst = 0;
  return tm;
}

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool CalendarFromUtcSeconds(int64_t seconds, CalendarTime* out) {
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

int64_t FromUtcCalendar(const CalendarTime& c) {
  return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

}  // namespace popCtrl::platform
