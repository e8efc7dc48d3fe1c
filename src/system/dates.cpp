/*
 * Turns readings of the local clock into record dates and tenths of a second, and does calendar
 * arithmetic on a day count. Clock takes its readings from a replaceable source, and RecordStart
 * has to run first if ClockTenths is to notice a new day. DayNumber accepts impossible dates
 * without complaint, so validity is a separate question for IsValidDate.
 */
#include "system/dates.h"

#include <sys/time.h>
#include <time.h>

#include <cstdlib>

namespace qs {

namespace {
constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

ClockReading SystemClock() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  r.hundredths = static_cast<int>(tv.tv_usec / 10000);
  return r;
}

void Clock::RecordStart() { start_day = source().day; }

RecordDate Clock::Today() const {
  ClockReading r = source();
  return RecordDate{static_cast<uint8_t>(r.day), static_cast<uint8_t>(r.month),
                    static_cast<uint16_t>(r.year)};
}

int32_t Clock::ClockTenths() const {
  ClockReading r = source();
  int32_t t = r.hour * 36000 + r.minute * 600 + r.second * 10 + r.hundredths / 10;
  // Keeps differences positive across midnight: a start at 23:59:59 gives 863990, and 00:00:01 the
  // next day gives 10 + 864000 = 864010. The addition is made once, however many days have passed.
  if (start_day != 0 && r.day != start_day) t += 864000;
  return t;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
  if (month < 1 || month > 12) return 0;
  return kMonthLength[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool IsValidDate(const RecordDate& date) {
  return date.year >= 1 && date.year <= 9999 && date.day >= 1 &&
         date.day <= DaysInMonth(date.month, date.year);
}

int32_t DayNumber(const RecordDate& date) {
  // Day 0 with a month and year set still counts, as the day before the first: 0 March 1980 gives
  // 31 + 29 + 0 = 60, like 29 February.
  if (date.day == 0 && (date.year == 0 || date.month == 0)) return 0;
  int32_t days = 0;
  for (int y = 1980; y < date.year; ++y) days += IsLeapYear(y) ? 366 : 365;
  int month = date.month > 12 ? 12 : date.month;
  for (int m = 1; m < month; ++m) {
    days += kMonthLength[m - 1];
    if (m == 2 && IsLeapYear(date.year)) days += 1;
  }
  return days + date.day;
}

int32_t DaysBetween(const RecordDate& a, const RecordDate& b) {
  return std::abs(DayNumber(a) - DayNumber(b));
}

int64_t MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace qs
