#include "platform/virtualization.h"

namespace fm {

namespace detail {
bool switchOffAndReadBack() { return false; }
}  // namespace detail

std::string virtualStoreFolder(std::string_view) { return {}; }

}  // namespace fm
