// Dates, day numbers and the tenth-of-a-second clock.
#pragma once
#include <cstdint>
#include <functional>

namespace qs {

struct RecordDate {
  uint8_t day = 0;
  uint8_t month = 0;
  uint16_t year = 0;
};

// Local wall-clock reading; injectable so that tests control the time.
struct ClockReading {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};
using ClockSource = std::function<ClockReading()>;
ClockReading SystemClock();

struct Clock {
  ClockSource source = SystemClock;
  int start_day = 0;  // day of month at program start (0 = not recorded yet)
  void RecordStart();  // remembers the start day
  RecordDate Today() const;
  // Tenths of a second since midnight; one day (864000) more once the day of
  // the month differs from the start day.
  int32_t ClockTenths() const;
};

bool IsLeapYear(int year);
int DaysInMonth(int month, int year);  // 0 for a month outside 1..12
// A real calendar date: month 1..12, day within the month, year 1..9999.
bool IsValidDate(const RecordDate& date);
// Days since 31 December 1979 (1 January 1980 is day 1); a month above 12
// counts as 12, years before 1980 add nothing.
int32_t DayNumber(const RecordDate& date);
int32_t DaysBetween(const RecordDate& a, const RecordDate& b);

// Monotonic milliseconds, for deadlines and pauses.
int64_t MonotonicMillis();

}  // namespace qs
