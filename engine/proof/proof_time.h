#pragma once
// The modification time a rewrite carries over from a template's entry, as
// the proof computes it on its own: from the DOS date and time read as UTC,
// refined by the last well-formed time field of the central extra data
// (extended timestamp 0x5455, NTFS 0x000a, Unix 0x000d and 0x5855), and
// seen in the time zone the template's writer evidently used.

#include <cstdint>
#include <string_view>

namespace fm::engine::proof {

struct EntryTime {
  std::uint16_t dosDate = 0, dosTime = 0;  // the DOS fields the rewrite gives the entry
  std::uint32_t stamp = 0;                 // its extended timestamp, seconds since 1970 (32 bits)
};

// The DOS date and time read as UTC, out-of-range fields carried over as a
// calendar does (month 0 is December of the year before, day 0 the last day
// of the month before), in seconds since 1970-01-01.
std::int64_t dosAsUtc(std::uint16_t dosDate, std::uint16_t dosTime);

// The time fields of the rewrite of an entry with these DOS fields and
// central extra data.
EntryTime carriedOver(std::uint16_t dosDate, std::uint16_t dosTime, std::string_view centralExtra);

}  // namespace fm::engine::proof
