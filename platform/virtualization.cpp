#include "platform/virtualization.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace fm {

namespace detail {
// The system's half (virtualization_win.cpp, virtualization_posix.cpp):
// switches off and reads back; lists the profiles.
bool switchOffAndReadBack();
std::vector<UserProfile> systemUserProfiles();
}  // namespace detail

namespace {

std::atomic<bool> stillOn{false};
#ifdef FONTMEND_FAULT_INJECTION
std::atomic<bool> forced{false};
std::mutex profilesGuard;
std::optional<std::vector<UserProfile>> givenProfiles;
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

std::vector<UserProfile> userProfiles() {
#ifdef FONTMEND_FAULT_INJECTION
  {
    const std::lock_guard<std::mutex> held(profilesGuard);
    if (givenProfiles) return *givenProfiles;
  }
#endif
  return detail::systemUserProfiles();
}

#ifdef FONTMEND_FAULT_INJECTION
void forceFileVirtualizationOn(bool on) { forced = on; }

void setUserProfilesForTest(std::optional<std::vector<UserProfile>> profiles) {
  const std::lock_guard<std::mutex> held(profilesGuard);
  givenProfiles = std::move(profiles);
}
#endif

}  // namespace fm
