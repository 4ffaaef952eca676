#include "platform/virtualization.h"

#include <atomic>

namespace fm {

namespace detail {
// The system's half (virtualization_win.cpp, virtualization_posix.cpp):
// switches off and reads back.
bool switchOffAndReadBack();
}  // namespace detail

namespace {

std::atomic<bool> stillOn{false};
#ifdef FONTMEND_FAULT_INJECTION
std::atomic<bool> forced{false};
#endif

}  // namespace

bool switchOffFileVirtualization() {
  stillOn = detail::switchOffAndReadBack();
  return fileVirtualizationOn();
}

bool fileVirtualizationOn() {
#ifdef FONTMEND_FAULT_INJECTION
  if (forced) return true;
#endif
  return stillOn;
}

#ifdef FONTMEND_FAULT_INJECTION
void forceFileVirtualizationOn(bool on) { forced = on; }
#endif

}  // namespace fm
