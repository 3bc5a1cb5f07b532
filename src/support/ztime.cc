/*
 * Converts between seconds since 1970, calendar records and eight-digit date texts, taking the
 * current time from the platform's Env. Text goes through ParseDate into a record and comes back
 * through FormatDate. Neither of them validates, so the functions that promise a real date also
 * pass through IsValidDate. DaysBetween does not, and relies on its callers for valid texts.
 */
#include "support/ztime.h"

#include "platform/clock.h"
#include "platform/env.h"
#include "support/wide_text.h"

namespace popCtrl {

namespace pf = platform;

namespace {

// The fallback for times that cannot be shown; day_of_week stays 0 and is not computed.
SystemTime DefaultRecord() {
  SystemTime t = {};
  t.year = 2000;
  t.month = 1;
  t.day = 1;
  return t;
}

SystemTime FromCalendar(const pf::CalendarTime& c) {
  SystemTime t;
  t.year = static_cast<uint16_t>(c.year);
  t.month = static_cast<uint16_t>(c.month);
  t.day_of_week = static_cast<uint16_t>(c.day_of_week);
  t.day = static_cast<uint16_t>(c.day);
  t.hour = static_cast<uint16_t>(c.hour);
  t.minute = static_cast<uint16_t>(c.minute);
  t.second = static_cast<uint16_t>(c.second);
  t.milliseconds = 0;
  return t;
}

// Pads but never cuts: a year of 12345 keeps five digits, which makes the date nine units long and
// so invalid.
void AppendPadded(uint32_t value, int width, std::u16string* out) {
  std::u16string digits;
  AppendUInt(value, &digits);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out->push_back(u'0');
  out->append(digits);
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2000 but 28 in 1900.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

}  // namespace

ZTime::ZTime() : seconds_(pf::Env::Get()->NowSeconds()) {
  if (!InRange()) seconds_ = LocalTimeToSeconds(DefaultRecord());
}

SystemTime ToLocalSystemTime(const ZTime& t) {
  pf::CalendarTime c;
  if (!t.InRange() || !pf::ToLocalCalendar(t.seconds(), &c)) return DefaultRecord();
  return FromCalendar(c);
}

int64_t LocalTimeToSeconds(const SystemTime& t) {
  pf::CalendarTime c;
  // Each field is clamped on its own, so 31 February passes through to FromLocalCalendar
  // unchanged.
  c.second = t.second > 59 ? 0 : t.second;
  c.minute = t.minute > 59 ? 0 : t.minute;
  c.hour = t.hour > 23 ? 0 : t.hour;
  c.day = (t.day == 0 || t.day > 31) ? 1 : t.day;
  c.month = (t.month == 0 || t.month > 12) ? 1 : t.month;
  c.year = (t.year < 1900 || t.year >= 3000) ? 2000 : t.year;
  c.day_of_week = t.day_of_week;
  return pf::FromLocalCalendar(c);
}

int32_t SystemTimeToSeconds(const SystemTime& t) {
  pf::CalendarTime c;
  c.year = t.year;
  c.month = t.month;
  c.day = t.day;
  c.hour = t.hour;
  c.minute = t.minute;
  c.second = t.second;
  // Going through uint32_t keeps the low 32 bits; unlike LocalTimeToSeconds, nothing is clamped
  // here.
  return static_cast<int32_t>(static_cast<uint32_t>(pf::FromUtcCalendar(c)));
}

std::u16string FormatDate(const SystemTime& t) {
  std::u16string out;
  AppendPadded(t.year, 4, &out);
  AppendPadded(t.month, 2, &out);
  AppendPadded(t.day, 2, &out);
  return out;
}

SystemTime ParseDate(std::u16string_view text) {
  SystemTime t = {};
  t.year = static_cast<uint16_t>(ParseDecimalInt(text.substr(0, 4)));
  // The size checks keep substr from throwing on short text; fields without any units stay 0.
  if (text.size() > 4) t.month = static_cast<uint16_t>(ParseDecimalInt(text.substr(4, 2)));
  if (text.size() > 6) t.day = static_cast<uint16_t>(ParseDecimalInt(text.substr(6, 2)));
  return t;
}

BOOL IsValidDate(std::u16string_view text) {
  if (text.size() != 8) return 0;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return 0;
  auto number = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (text[i] - u'0');
    return v;
  };
  const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
  // The month has to be checked before DaysInMonth uses it as an index.
  if (year < 1000 || month < 1 || month > 12) return 0;
  return day >= 1 && day <= DaysInMonth(year, month);
}

std::u16string PreviousDate(std::u16string_view date) {
  if (!IsValidDate(date)) return std::u16string();
  SystemTime t = ParseDate(date);
  // 20240301 drops to day 0, then to month 2, whose last day is 29, giving 20240229. 20240101 also
  // borrows from the year and gives 20231231.
  if (--t.day == 0) {
    if (--t.month == 0) {
      --t.year;
      t.month = 12;
    }
    t.day = static_cast<uint16_t>(DaysInMonth(t.year, t.month));
  }
  // The day before 10000101 formats as 09991231, which the check turns into an empty text.
  return ValidDateOrEmpty(FormatDate(t));
}

std::u16string ValidDateOrEmpty(std::u16string_view text) {
  return IsValidDate(text) ? std::u16string(text) : std::u16string();
}

uint32_t NowLow32() { return static_cast<uint32_t>(pf::Env::Get()->NowSeconds()); }

std::u16string GetTodayUtcDate() {
  pf::CalendarTime c;
  if (!pf::ToUtcCalendar(pf::Env::Get()->NowSeconds(), &c)) return std::u16string();
  SystemTime t = FromCalendar(c);
  // Tests the calendar's own year, because the record's is cut to 16 bits: 67560 would appear
  // there as 2024.
  if (c.year < 0 || c.year > 65535) return std::u16string();
  return ValidDateOrEmpty(FormatDate(t));
}

int32_t DaysBetween(std::u16string_view first, std::u16string_view second) {
  if (first.empty() || second.empty() || first == second) return 0;
  const uint32_t a = static_cast<uint32_t>(SystemTimeToSeconds(ParseDate(first)));
  const uint32_t b = static_cast<uint32_t>(SystemTimeToSeconds(ParseDate(second)));
  // The unsigned difference read as signed gives the direction: 20240301 against 20240228 is
  // 172800 seconds, so 2, and swapped it is -2. This holds for dates up to 24855 days apart, the
  // most that signed 32-bit seconds can span.
  return static_cast<int32_t>(a - b) / 86400;
}

}  // namespace popCtrl
