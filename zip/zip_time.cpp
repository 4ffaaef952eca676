#include "zip/zip_time.h"

#include <optional>

#include "zip/zip_format.h"

namespace fm::zip {

namespace {

constexpr std::int64_t kDay = 86400;

// Division in C++ rounds toward zero; this rounds down, which times before 1970 and month 0 rely
// on: floorDiv(-1, 12) is -1, where -1 / 12 is 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from 1970-01-01 to year-month-day of the proleptic Gregorian calendar
// (month 1..12).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years are counted from March, so the leap day comes last and one formula fits the month
  // lengths. 1970-01-01 becomes year 1969 with doy 306, and the result is 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  int month, day, hour, minute, second;
};

Civil civilFromUnix(std::int64_t t) {
  const std::int64_t days = floorDiv(t, kDay);
  const std::int64_t secs = t - days * kDay;
  const std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The leap days come out before the division, or the last day of a leap year would fall into the
  // next year: doe 1460 gives (1460 - 1) / 365 = 3, not 4.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  Civil c{};
  c.year = yoe + era * 400 + (m <= 2 ? 1 : 0);
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

// The extended time of the extra data's well-formed time fields; a later
// field replaces an earlier one.
std::optional<std::int64_t> extendedTime(std::string_view extra) {
  std::optional<std::int64_t> found;
  while (extra.size() >= 4) {
    const std::uint16_t id = get16(extra.data());
    const std::uint16_t size = get16(extra.data() + 2);
    extra.remove_prefix(4);
    // A field that claims more bytes than remain ends the scan, but a time found before it still
    // counts.
    if (size > extra.size()) break;
    const std::string_view field = extra.substr(0, size);
    extra.remove_prefix(size);
    switch (id) {
      case kExtendedTimeExtraId:
        if (field.size() >= 5 && (field[0] & 1) != 0) found = get32(field.data() + 1);
        break;
      case kPkwareUnixExtraId:
      case kInfoZipUnixExtraId:
        if (field.size() >= 8) found = get32(field.data() + 4);
        break;
      case kNtfsExtraId: {
        std::string_view attrs = field.size() >= 4 ? field.substr(4) : std::string_view();
        while (attrs.size() >= 4) {
          const std::uint16_t tag = get16(attrs.data());
          const std::uint16_t attrSize = get16(attrs.data() + 2);
          attrs.remove_prefix(4);
          if (attrSize > attrs.size()) break;
          if (tag == 1 && attrSize == 24) {
            constexpr std::int64_t kTicksPerSecond = 10'000'000;
            constexpr std::int64_t kEpochDelta = 11'644'473'600;  // seconds from 1601 to 1970
            const std::uint64_t ticks = get64(attrs.data());
            // Ticks count up from 1601, so dividing before the shift to 1970 rounds earlier times
            // down as well.
            found = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDelta;
          }
          attrs.remove_prefix(attrSize);
        }
        break;
      }
      default:
        break;
    }
  }
  return found;
}

}  // namespace

std::int64_t dosToUnix(std::uint16_t dosDate, std::uint16_t dosTime) {
  const std::int64_t year = 1980 + (dosDate >> 9);
  const std::int64_t month0 = ((dosDate >> 5) & 0xF) - 1;  // may be -1 (month 0)
  const std::int64_t day = dosDate & 0x1F;
  // Month 0 is December of the year before, day 0 the last day of the month
  // before, and so on.
  const std::int64_t y = year + floorDiv(month0, 12);
  // For an all-zero date month0 is -1, so y is 1979 and m is 12; day 0 then leads to 30 November
  // 1979.
  const std::int64_t m = month0 - floorDiv(month0, 12) * 12 + 1;
  const std::int64_t days = daysFromCivil(y, m, 1) + day - 1;
  const std::int64_t seconds = (dosTime >> 11) * 3600 + ((dosTime >> 5) & 0x3F) * 60 + (dosTime & 0x1F) * 2;
  return days * kDay + seconds;
}

CarriedTime carriedTime(std::uint16_t dosDate, std::uint16_t dosTime, std::string_view extra) {
  const std::int64_t dos = dosToUnix(dosDate, dosTime);
  const std::optional<std::int64_t> extended = extendedTime(extra);
  if (!extended) return {dos, 0};
  CarriedTime carried{*extended, 0};
  // With both DOS fields zero there is no wall clock to compare against, so the offset stays 0.
  if (dosDate == 0 && dosTime == 0) return carried;
  constexpr std::int64_t kQuarter = 15 * 60;
  // DOS time has steps of two seconds, so the gap can be slightly off: for 7199, (7199 + 450) /
  // 900 rounds down to 8 quarters, which is 7200.
  const std::int64_t offset = floorDiv(dos - *extended + kQuarter / 2, kQuarter) * kQuarter;
  // A gap outside -12 to +14 hours is not taken as a time zone; the extended time is then kept
  // with offset 0.
  if (offset >= -12 * 3600 && offset <= 14 * 3600) carried.offsetSeconds = static_cast<int>(offset);
  return carried;
}

DosDateTime toDos(const CarriedTime& time) {
  const Civil c = civilFromUnix(time.unixSeconds + time.offsetSeconds);
  // The fields occupy separate bits, so a sum packs them: 2024-02-29 gives 29 + 64 + 22528 =
  // 22621.
  const std::int64_t date = c.day + c.month * 32 + (c.year - 1980) * 512;
  const std::int64_t clock = c.second / 2 + c.minute * 32 + c.hour * 2048;
  return {static_cast<std::uint16_t>(date & 0xFFFF), static_cast<std::uint16_t>(clock & 0xFFFF)};
}

}  // namespace fm::zip
