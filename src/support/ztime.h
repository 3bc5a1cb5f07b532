// Calendar times and the eight-digit date texts "YYYYMMDD".
#ifndef ZPOPCTRL_SUPPORT_ZTIME_H_
#define ZPOPCTRL_SUPPORT_ZTIME_H_

#include <zpopctrl/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace popCtrl {

// A calendar record in the Windows SYSTEMTIME layout.
struct SystemTime {
  uint16_t year;          // e.g. 2024
  uint16_t month;         // 1-12
  uint16_t day_of_week;   // 0 = Sunday
  uint16_t day;           // 1-31
  uint16_t hour;          // 0-23
  uint16_t minute;        // 0-59
  uint16_t second;        // 0-59
  uint16_t milliseconds;  // 0-999
};

// Seconds of a ZTime that still count as in range.
constexpr int64_t kMaxZTimeSeconds = 32535244798;  // 0x793406FFE

class ZTime {
 public:
  // The current time; a clock outside 0..kMaxZTimeSeconds gives
  // 2000-01-01 00:00:00 local time instead.
  ZTime();
  explicit ZTime(int64_t seconds) : seconds_(seconds) {}
  virtual ~ZTime() = default;

  int64_t seconds() const { return seconds_; }
  bool InRange() const { return seconds_ >= 0 && seconds_ <= kMaxZTimeSeconds; }

 private:
  int64_t seconds_;  // since 1970-01-01 00:00:00 UTC
};

// Local calendar of t, milliseconds 0; out of range: 2000-01-01 00:00:00,
// day of week 0.
SystemTime ToLocalSystemTime(const ZTime& t);
// mktime of the local record, daylight saving taken as off, after clamping:
// second/minute/hour out of range -> 0, day 0 or > 31 -> 1, month 0 or > 12
// -> January, year < 1900 or >= 3000 -> 2000.
int64_t LocalTimeToSeconds(const SystemTime& t);
// The UTC record as seconds since 1970, low 32 bits.
int32_t SystemTimeToSeconds(const SystemTime& t);

// "%04d%02d%02d" of year, month and day.
std::u16string FormatDate(const SystemTime& t);
// Year from units 1-4, month from 5-6, day from 7-8, each read as a decimal
// number; everything else 0.
SystemTime ParseDate(std::u16string_view text);
// Exactly eight digits naming a real day of the years 1000 to 9999.
BOOL IsValidDate(std::u16string_view text);
std::u16string ValidDateOrEmpty(std::u16string_view text);
// The date text of the day before a valid date; empty for an invalid date
// and for 10000101, the first valid one.
std::u16string PreviousDate(std::u16string_view date);
// The current time in seconds since 1970, its low 32 bits: the unit in which
// every time is recorded and compared (unsigned).
uint32_t NowLow32();

// Today's UTC date as a checked date text (empty if the clock is absurd).
std::u16string GetTodayUtcDate();
// Whole days from second to first (first minus second), rounded toward zero;
// 0 when either is empty or both are equal.
int32_t DaysBetween(std::u16string_view first, std::u16string_view second);

}  // namespace popCtrl

#endif  // ZPOPCTRL_SUPPORT_ZTIME_H_
