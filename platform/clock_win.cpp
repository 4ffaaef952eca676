/*
 * Reads the system's UTC time, converts it to local time and gets the offset from the difference
 * of the two.
 */
#include <windows.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/fault.h"

namespace fm {

namespace {

// Counts of 100 ns, so that two times can be subtracted across day and year ends.
std::int64_t ticks(const SYSTEMTIME& t) {
  FILETIME ft{};
  ::SystemTimeToFileTime(&t, &ft);
  return static_cast<std::int64_t>((std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

}  // namespace

LocalTime localNow() {
  SYSTEMTIME utc{};
  ::GetSystemTime(&utc);
  if (const std::int64_t moved = fault::clockMoved(); moved != 0) {
    // A test's moved clock (fault hooks only): the time that far on.
    const std::uint64_t on = static_cast<std::uint64_t>(ticks(utc) + moved * 10'000);
    const FILETIME ft{static_cast<DWORD>(on), static_cast<DWORD>(on >> 32)};
    ::FileTimeToSystemTime(&ft, &utc);
  }
  // Starts as UTC, so a failed conversion leaves an offset of 0.
  SYSTEMTIME local = utc;
  ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  constexpr std::int64_t kTicksPerMinute = 60LL * 10'000'000LL;
  const std::int64_t diff = ticks(local) - ticks(utc);
  LocalTime t;
  t.year = local.wYear;
  t.month = local.wMonth;
  t.day = local.wDay;
  t.hour = local.wHour;
  t.minute = local.wMinute;
  t.second = local.wSecond;
  // Rounds to the nearest minute; half a minute is added away from zero because the division cuts
  // toward zero.
  t.utcOffsetMinutes =
      static_cast<int>((diff + (diff >= 0 ? 1 : -1) * kTicksPerMinute / 2) / kTicksPerMinute);
  return t;
}

}  // namespace fm
