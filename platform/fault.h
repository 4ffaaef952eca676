#pragma once
// Fault injection for the reliability tests. In a build made with
// FONTMEND_FAULT_INJECTION (test builds only), every file operation of this
// layer (open, read, write, sync, close, rename, remove, folder creation,
// attribute change) counts itself, and the one a test names fails with the
// system error code the test chooses, as if the system had refused it; a
// test may also have it fail several times in a row (each retry of an
// operation counts as one more operation). In every other build the hooks
// compile to nothing.
//
// Such a build can also flip a byte of a file just before one of its syncs,
// as a failing disk, a cache fault or a filter driver would after the
// program wrote it: whatever reads the file afterwards sees the flipped
// byte.
//
// It can let the waits for the clock pass at once: the wait for a new
// second, when a backup folder of the same second exists, moves the clock
// on instead of sleeping, so that a walk of hundreds of runs on one
// installation is not a walk of hundreds of seconds. The clock read after
// such a wait is as far on as the time waited.
//
// And it can refuse the run-time look-ups of the Windows functions that only
// a newer Windows has, as Windows 7 would: the programs then take their
// fallbacks on a system that has the functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fm::fault {

enum class FileOp { kOpen, kRead, kWrite, kSync, kClose, kRename, kRemove, kMkdir, kAttrib };

// The byte a flip changes: the middle byte of the file; the first byte of
// the first entry name in a ZIP central directory (its first PK\1\2
// signature + 46); the first local header's name (byte 30); the byte just
// before the central directory (the end of the last entry's data).
enum class FlipWhere { kMiddle, kCentralName, kLocalName, kLastData };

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

// Starts counting syncs anew; at the nth sync from now (1-based, counted on
// every thread, also those whose file holds no such byte) and at the
// times - 1 syncs after it, the byte at where of the file being synced is
// XORed with 0x20 before it is synced. With nth 0 none is.
void armFlip(std::uint64_t nthSync, FlipWhere where, std::uint64_t times = 1);

// Called by File::sync before it syncs: where to flip, if this sync flips.
std::optional<FlipWhere> flipDue();

// The offset of the byte at where in a file of these bytes, if it holds one.
std::optional<std::uint64_t> flipOffset(std::string_view bytes, FlipWhere where);

// Notes a flipped byte (File::sync, after the flip).
void noteFlip(std::string_view path, std::uint64_t offset);

// Syncs counted since armFlip.
std::uint64_t syncs();

// The bytes flipped since armFlip, each as "PATH at OFFSET".
std::vector<std::string> flips();

// From now on, waits for the clock (waitForClock) move the clock on
// without sleeping; or again sleep, with the clock back at the real time.
void quickClock(bool quick);

// Called by waitForClock: whether the wait is only a move of the clock (and
// then makes it).
bool quickWait(std::int64_t milliseconds);

// How far the clock has been moved on, in milliseconds.
std::int64_t clockMoved();

// Refuses every look-up of a newer Windows function from now on, or again
// lets them find what the system has; refusing starts the list below anew.
void refuseLookups(bool refuse);

// Called by each look-up before it asks the system: whether it is refused
// (and then notes the function's name).
bool lookupRefused(std::string_view function);

// The functions whose look-ups were refused since refuseLookups(true), in
// order.
std::vector<std::string> refusedLookups();

#else

constexpr std::optional<long> hit(FileOp) { return std::nullopt; }
constexpr std::optional<FlipWhere> flipDue() { return std::nullopt; }
constexpr bool lookupRefused(std::string_view) { return false; }
constexpr bool quickWait(std::int64_t) { return false; }
constexpr std::int64_t clockMoved() { return 0; }

#endif

}  // namespace fm::fault
