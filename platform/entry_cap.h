#pragma once
// The largest archive entry this system holds in memory, uncompressed: 256
// MiB in a 32-bit program, 1 GiB in a 64-bit one. The archive reader of the
// rewrite refuses an archive with a larger file entry (a valid archive that
// this system cannot handle, not an allocation that cannot succeed), the
// proof's reader refuses it the same way, and an operation's memory budget
// is this size.

#include <cstdint>

namespace fm {

inline constexpr std::uint64_t kMaxEntrySize = sizeof(void*) == 4 ? (256u << 20) : (1024u << 20);

}  // namespace fm
