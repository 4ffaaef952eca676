#include "platform/virtualization.h"

namespace fm {

namespace detail {
bool switchOffAndReadBack() { return false; }
}  // namespace detail

std::vector<UserProfile> userProfiles() { return {}; }
std::string virtualStoreFolder(std::string_view) { return {}; }
std::string profileVirtualStoreFolder(std::string_view, std::string_view) { return {}; }

}  // namespace fm
