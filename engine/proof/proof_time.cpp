#include "engine/proof/proof_time.h"

#include <optional>

#include "engine/proof/proof_archive.h"

namespace fm::engine::proof {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds a / b toward minus infinity (b > 0).
std::int64_t divDown(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Days since 1970-01-01 of the first of a month (1..12) of the Gregorian
// calendar, counted from March so that a leap day ends the year.
std::int64_t firstOfMonth(std::int64_t year, std::int64_t month) {
  const std::int64_t y = month > 2 ? year : year - 1;
  const std::int64_t m = month > 2 ? month - 3 : month + 9;  // 0 = March
  const std::int64_t dayOfYear = (153 * m + 2) / 5;
  const std::int64_t days = 365 * y + divDown(y, 4) - divDown(y, 100) + divDown(y, 400) + dayOfYear;
  return days - 719468;  // 0000-03-01 to 1970-01-01
}

struct Wall {
  std::int64_t year;
  std::int64_t month, day, hour, minute, second;
};

Wall wallClock(std::int64_t t) {
  const std::int64_t days = divDown(t, kSecondsPerDay);
  const std::int64_t secs = t - days * kSecondsPerDay;
  // Years of 400 (146097 days) from 0000-03-01, then within one.
  const std::int64_t z = days + 719468;
  const std::int64_t era = divDown(z, 146097);
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t m = (5 * dayOfYear + 2) / 153;  // 0 = March
  Wall w{};
  w.day = dayOfYear - (153 * m + 2) / 5 + 1;
  w.month = m < 10 ? m + 3 : m - 9;
  w.year = era * 400 + yearOfEra + (w.month <= 2 ? 1 : 0);
  w.hour = secs / 3600;
  w.minute = secs / 60 % 60;
  w.second = secs % 60;
  return w;
}

// The time of the last well-formed time field of the extra data.
std::optional<std::int64_t> extendedTime(std::string_view extra) {
  std::optional<std::int64_t> time;
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t id = le16(extra.data() + at);
    const std::size_t length = le16(extra.data() + at + 2);
    if (length > extra.size() - at - 4) break;
    const std::string_view field = extra.substr(at + 4, length);
    at += 4 + length;
    if (id == 0x5455) {
      if (field.size() >= 5 && (static_cast<unsigned char>(field[0]) & 1) != 0) time = le32(field.data() + 1);
    } else if (id == 0x000d || id == 0x5855) {
      if (field.size() >= 8) time = le32(field.data() + 4);
    } else if (id == 0x000a && field.size() >= 4) {
      // Attributes after 4 reserved bytes; tag 1 of 24 bytes starts with the
      // modification time in 100-ns ticks since 1601-01-01.
      std::size_t a = 4;
      while (field.size() - a >= 4) {
        const std::uint16_t tag = le16(field.data() + a);
        const std::size_t size = le16(field.data() + a + 2);
        if (size > field.size() - a - 4) break;
        if (tag == 1 && size == 24) {
          const std::uint64_t ticks = le64(field.data() + a + 4);
          time = static_cast<std::int64_t>(ticks / 10'000'000u) - 11'644'473'600;
        }
        a += 4 + size;
      }
    }
  }
  return time;
}

}  // namespace

std::int64_t dosAsUtc(std::uint16_t dosDate, std::uint16_t dosTime) {
  std::int64_t year = 1980 + (dosDate >> 9);
  std::int64_t month = (dosDate >> 5) & 0x0F;
  const std::int64_t day = dosDate & 0x1F;
  if (month == 0) {  // months 1..15: 13 to 15 run into the next year
    month = 12;
    --year;
  } else if (month > 12) {
    month -= 12;
    ++year;
  }
  const std::int64_t days = firstOfMonth(year, month) + day - 1;
  return days * kSecondsPerDay + (dosTime >> 11) * 3600 + ((dosTime >> 5) & 0x3F) * 60 + (dosTime & 0x1F) * 2;
}

EntryTime carriedOver(std::uint16_t dosDate, std::uint16_t dosTime, std::string_view centralExtra) {
  const std::int64_t dos = dosAsUtc(dosDate, dosTime);
  std::int64_t time = dos;
  std::int64_t offset = 0;
  if (const std::optional<std::int64_t> extended = extendedTime(centralExtra)) {
    time = *extended;
    if (dosDate != 0 || dosTime != 0) {
      // The writer's zone: the difference to the nearest quarter of an hour
      // (halves up), none when no zone on earth is that far from UTC.
      const std::int64_t quarter = 900;
      const std::int64_t rounded = divDown(dos - time + quarter / 2, quarter) * quarter;
      if (rounded >= -12 * 3600 && rounded <= 14 * 3600) offset = rounded;
    }
  }
  const Wall w = wallClock(time + offset);
  EntryTime out;
  out.dosDate = static_cast<std::uint16_t>((w.day + w.month * 32 + (w.year - 1980) * 512) & 0xFFFF);
  out.dosTime = static_cast<std::uint16_t>((w.second / 2 + w.minute * 32 + w.hour * 2048) & 0xFFFF);
  out.stamp = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time) & 0xFFFFFFFFu);
  return out;
}

}  // namespace fm::engine::proof
