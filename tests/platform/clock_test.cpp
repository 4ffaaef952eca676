#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/clock.h"
#include "platform/fault.h"

namespace fm {
namespace {

// Seconds since 1970 of a local time, read as UTC (days from the civil
// date), so that two readings can be subtracted.
std::int64_t secondsOf(const LocalTime& t) {
  const int y = t.year - (t.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (t.month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + t.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

TEST(Clock, AWaitLetsTheClockMoveOn) {
  const LocalTime before = localNow();
  const auto start = std::chrono::steady_clock::now();
  waitForClock(std::chrono::milliseconds(1100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));
  EXPECT_GE(secondsOf(localNow()) - secondsOf(before), 1);
}

#ifdef FONTMEND_FAULT_INJECTION
// A test's quick clock: the wait passes at once, the clock reads as far on as
// the time waited (on either platform's clock), and once the test ends it
// is the real clock again.
TEST(Clock, AQuickClockMovesWithoutWaiting) {
  const LocalTime before = localNow();
  const auto start = std::chrono::steady_clock::now();
  fault::quickClock(true);
  waitForClock(std::chrono::milliseconds(90'000));
  waitForClock(std::chrono::milliseconds(30'000));
  const LocalTime moved = localNow();
  fault::quickClock(false);
  const LocalTime after = localNow();
  const std::int64_t real =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(real, 30);
  EXPECT_GE(secondsOf(moved) - secondsOf(before), 120);
  EXPECT_LE(secondsOf(moved) - secondsOf(before), 120 + real + 1);
  EXPECT_LE(secondsOf(after) - secondsOf(before), real + 1);
  EXPECT_EQ(moved.utcOffsetMinutes, before.utcOffsetMinutes);
}
#endif

}  // namespace
}  // namespace fm
