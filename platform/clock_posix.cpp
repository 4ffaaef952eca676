/*
 * Builds the local time and its UTC offset from the system clock plus fault::clockMoved.
 */
#include <time.h>

#include "platform/clock.h"
#include "platform/fault.h"

namespace fm {

LocalTime localNow() {
  // The shift is in milliseconds and is cut to whole seconds.
  const time_t now = ::time(nullptr) + static_cast<time_t>(fault::clockMoved() / 1000);
  struct tm local {};
  ::localtime_r(&now, &local);
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second can come as 60.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return t;
}

}  // namespace fm
