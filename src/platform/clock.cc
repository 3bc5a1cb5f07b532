#include "platform/clock_internal.h"

#include <cstdlib>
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

int64_t FromUtcCalendar(const CalendarTime& c) {
  return DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

}  // namespace popCtrl::platform
