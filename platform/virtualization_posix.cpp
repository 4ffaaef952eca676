/*
 * Gives the answers of a system without folder virtualization: the queries return false, an empty
 * result or default values, while realFolderPath hands its input back as written, with no links
 * resolved.
 */
#include "platform/virtualization.h"

namespace fm {

namespace detail {
bool switchOffAndReadBack() { return false; }
}  // namespace detail

std::vector<UserProfile> userProfiles() { return {}; }
std::string virtualStoreFolder(std::string_view) { return {}; }
std::string profileVirtualStoreFolder(std::string_view, std::string_view) { return {}; }
Result<std::string> realFolderPath(std::string_view folder) { return std::string(folder); }
SystemVirtualizationFacts systemVirtualizationFacts(std::string_view) { return {}; }
CompatLayers userCompatLayers(std::string_view, std::string_view) { return {}; }

}  // namespace fm
