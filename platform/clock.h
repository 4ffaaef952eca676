#pragma once
// The local clock.

#include <chrono>

namespace fm {

// A local wall-clock time with its offset from UTC at that moment.
struct LocalTime {
  int year = 1970;
  int month = 1;             // 1..12
  int day = 1;               // 1..31
  int hour = 0;              // 0..23
  int minute = 0;            // 0..59
  int second = 0;            // 0..59
  int utcOffsetMinutes = 0;  // local minus UTC: +480 at UTC+08:00
};

LocalTime localNow();

// Waits for the clock to move on by about duration (a sleep; in a build with
// the fault hooks a test can have it move the clock at once instead).
void waitForClock(std::chrono::milliseconds duration);

}  // namespace fm
