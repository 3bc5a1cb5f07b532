// Pieces of the calendar conversions that every platform's clock shares.
#ifndef ZPOPCTRL_PLATFORM_CLOCK_INTERNAL_H_
#define ZPOPCTRL_PLATFORM_CLOCK_INTERNAL_H_

#include <cstdint>
#include <ctime>

#include "platform/clock.h"

namespace popCtrl::platform {

// The fields of a C library breakdown.
void CalendarFromTm(const struct tm& tm, CalendarTime* out);

// The breakdown for mktime, with daylight saving taken as not in force.
struct tm TmFromCalendar(const CalendarTime& c);

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_CLOCK_INTERNAL_H_
