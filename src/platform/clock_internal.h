// Pieces of the calendar conversions that every platform's clock shares.
#ifndef ZPOPCTRL_PLATFORM_CLOCK_INTERNAL_H_
#define ZPOPCTRL_PLATFORM_CLOCK_INTERNAL_H_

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

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_CLOCK_INTERNAL_H_
