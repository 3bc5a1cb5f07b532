// The calendar arithmetic and the zone bookkeeping that every platform's
// clock shares: exact proleptic Gregorian conversions for any date, and the
// C library's breakdown in the fields of CalendarTime.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_CALENDAR_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_CALENDAR_H_

#include <cstdint>
#include <ctime>

#include "platform/clock.h"
#include "platform/lock.h"

namespace popCtrl::platform {

// The fields of a C library breakdown.
void CalendarFromTm(const struct tm& tm, CalendarTime* out);

// The breakdown for mktime, with daylight saving taken as not in force.
struct tm TmFromCalendar(const CalendarTime& c);

// The lock around the C library's zone: held while TZ is compared and the
// zone read again, and during a conversion where the library needs that.
Lock& ZoneLock();

// Whether TZ differs from what it was at the last call (true at the first,
// and once it has been set, changed or removed since); the caller then reads
// the zone again (tzset), so that local conversions follow a TZ the process
// changed without reading the zone at every one. Call it with ZoneLock()
// held.
bool TzChangedSinceLastCall();

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);

// The UTC breakdown of seconds since 1970 by arithmetic alone; false when
// the year does not fit an int.
bool CalendarFromUtcSeconds(int64_t seconds, CalendarTime* out);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_CALENDAR_H_
