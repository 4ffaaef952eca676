#pragma once
// Fault injection for the reliability tests. In a build made with
// FONTMEND_FAULT_INJECTION (test builds only), every file operation of this
// layer (open, read, write, sync, close, rename, remove, folder creation,
// attribute change) counts itself, and the one a test names fails with the
// system error code the test chooses, as if the system had refused it; a
// test may also have it fail several times in a row (each retry of an
// operation counts as one more operation). In every other build the hooks
// compile to nothing.

#include <cstdint>
#include <optional>

namespace fm::fault {

enum class FileOp { kOpen, kRead, kWrite, kSync, kClose, kRename, kRemove, kMkdir, kAttrib };

#ifdef FONTMEND_FAULT_INJECTION

// Called by each file operation before it acts (close: after it has closed
// the handle): the error code to fail with, or no value.
std::optional<long> hit(FileOp op);

// Starts counting anew; the nth operation from now (1-based) fails with
// code, and so do the times - 1 operations after it. With nth 0 none fails.
void arm(std::uint64_t nth, long code, std::uint64_t times = 1);

// The same, counting only operations of one kind: the nth of that kind and
// the times - 1 of that kind after it fail.
void armOnly(FileOp op, std::uint64_t nth, long code, std::uint64_t times = 1);

// Operations counted since arm.
std::uint64_t count();

// Whether the armed operation has failed.
bool fired();

// How many operations have failed since arm.
std::uint64_t failures();

#else

constexpr std::optional<long> hit(FileOp) { return std::nullopt; }

#endif

}  // namespace fm::fault
