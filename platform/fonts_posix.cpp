#include "platform/fonts.h"

namespace fm {

// The fonts of a Linux machine say nothing about those of the PCs that print
// PC LIS reports.
FontPresence fontPresence() { return {}; }

}  // namespace fm
