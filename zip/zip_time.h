#pragma once
// The modification time of an entry as the rewritten archive carries it over:
// from the DOS date and time, refined by an extended time in the extra data
// (extended timestamp 0x5455, NTFS 0x000a, Unix 0x000d and 0x5855), seen in
// the time zone the source's writer evidently used.

#include <cstdint>
#include <string_view>

namespace fm::zip {

struct CarriedTime {
  std::int64_t unixSeconds = 0;  // whole seconds since 1970-01-01 UTC, rounded down
  int offsetSeconds = 0;         // the writer's offset from UTC, a multiple of 15 minutes
};

// The DOS date and time read as UTC, out-of-range fields normalised as a
// calendar does, in seconds since 1970-01-01.
std::int64_t dosToUnix(std::uint16_t dosDate, std::uint16_t dosTime);

// The time to carry over from an entry's DOS fields and central extra data.
CarriedTime carriedTime(std::uint16_t dosDate, std::uint16_t dosTime, std::string_view extra);

// The DOS date and time of the carried time's wall clock in its offset.
struct DosDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};
DosDateTime toDos(const CarriedTime& time);

}  // namespace fm::zip
