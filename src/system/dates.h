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
  int start_day = 0;  // day of month at program start
  void RecordStart();  // remembers the start day
  RecordDate Today() const;
  int32_t ClockTenths() const;
};

bool IsLeapYear(int year);
int32_t DayNumber(const RecordDate& date);
int32_t DaysBetween(const RecordDate& a, const RecordDate& b);

// Monotonic milliseconds, for deadlines and pauses.
int64_t MonotonicMillis();

}  // namespace qs
