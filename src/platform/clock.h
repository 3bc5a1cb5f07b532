// Calendar conversions in the process's time zone (TZ) and in UTC.
//
// The local conversions follow TZ as the process has it at the call (a
// process that changes TZ gets the new zone at its next conversion); the
// UTC ones are exact for any proleptic Gregorian date the fields can hold.
// A conversion that cannot be made reports it (false, or -1) and leaves *out
// unspecified. Thread-safe: the C library's zone is read under a lock.
#ifndef ZPOPCTRL_PLATFORM_CLOCK_H_
#define ZPOPCTRL_PLATFORM_CLOCK_H_

#include <cstdint>

namespace popCtrl::platform {

struct CalendarTime {
  int year = 0;         // e.g. 2024
  int month = 0;        // 1-12
  int day = 0;          // 1-31
  int hour = 0;         // 0-23
  int minute = 0;       // 0-59
  int second = 0;       // 0-60
  int day_of_week = 0;  // 0 = Sunday
};

// Breaks seconds since 1970 down in local time; false when the C library
// cannot (the value is out of its range).
bool ToLocalCalendar(int64_t seconds, CalendarTime* out);
// The same in UTC.
bool ToUtcCalendar(int64_t seconds, CalendarTime* out);
// mktime of the local fields with daylight saving taken as not in force;
// -1 when the C library refuses.
int64_t FromLocalCalendar(const CalendarTime& t);
// Exact seconds since 1970 of the UTC fields (any proleptic Gregorian date).
int64_t FromUtcCalendar(const CalendarTime& t);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_CLOCK_H_
