#include "platform/virtualization.h"

namespace fm {

namespace detail {
bool switchOffAndReadBack() { return false; }
std::vector<UserProfile> systemUserProfiles() { return {}; }
}  // namespace detail

std::string virtualStoreFolder(std::string_view) { return {}; }
std::string profileVirtualStoreFolder(std::string_view, std::string_view) { return {}; }

}  // namespace fm
