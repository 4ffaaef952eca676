/*
 * Waits by putting the calling thread to sleep, unless fault::quickWait returns true.
 */
#include "platform/clock.h"

#include <thread>

#include "platform/fault.h"

namespace fm {

void waitForClock(std::chrono::milliseconds duration) {
  if (fault::quickWait(duration.count())) return;
  std::this_thread::sleep_for(duration);
}

}  // namespace fm
