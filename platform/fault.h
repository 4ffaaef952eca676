#pragma once
// Fault injection for the reliability tests. In a build made with
// FONTMEND_FAULT_INJECTION (test builds only), every file operation of this
// layer (open, read, write, sync, close, rename, remove, folder creation)
// counts itself, and the one a test names fails with the system error code
// the test chooses, as if the system had refused it. In every other build
// the hooks compile to nothing.

#include <cstdint>
#include <optional>

namespace fm::fault {

enum class FileOp { kOpen, kRead, kWrite, kSync, kClose, kRename, kRemove, kMkdir };

#ifdef FONTMEND_FAULT_INJECTION

// Called by each file operation before it acts (close: after it has closed
// the handle): the error code to fail with, or no value.
std::optional<long> hit(FileOp op);

// Starts counting anew; the nth operation from now (1-based) fails with
// code. With nth 0 none fails.
void arm(std::uint64_t nth, long code);

// Operations counted since arm.
std::uint64_t count();

// Whether the armed operation has failed.
bool fired();

#else

constexpr std::optional<long> hit(FileOp) { return std::nullopt; }

#endif

}  // namespace fm::fault
