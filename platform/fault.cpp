/*
 * Holds the state behind the test hooks and decides, call by call, which operation fails, which
 * sync flips a byte, whether a wait is skipped and which look-up is refused. Tests arm it first,
 * the hooks then ask it at each step, and the tests read the counters and lists afterwards. One
 * mutex covers all of that state, since operations may run on several threads. flipOffset touches
 * none of it and works only on its arguments.
 */
#include "platform/fault.h"
#include "platform/flip_places.h"

#ifdef FONTMEND_FAULT_INJECTION

#include <mutex>

namespace fm::fault {

namespace {

std::mutex guard;
std::uint64_t counted = 0;
std::uint64_t failFrom = 0;
std::uint64_t failTimes = 0;
long failCode = 0;
bool onlyOne = false;
FileOp onlyOp = FileOp::kOpen;
// Counted separately so that armOnly can number one kind while count still gives every operation.
std::uint64_t kindCounted = 0;
std::uint64_t failed = 0;

std::uint64_t syncCount = 0;
std::uint64_t flipFrom = 0;
std::uint64_t flipTimes = 0;
FlipWhere flipWhere = FlipWhere::kMiddle;
std::vector<std::string> flipped;

bool quick = false;
std::int64_t moved = 0;

bool refusing = false;
std::vector<std::string> refused;

}  // namespace

std::optional<long> hit(FileOp op) {
  const std::lock_guard<std::mutex> held(guard);
  const std::uint64_t n = ++counted;
  std::uint64_t place = n;
  if (onlyOne) {
    if (op != onlyOp) return std::nullopt;
    place = ++kindCounted;
  }
  // failTimes places from failFrom on fail: with 3 and 2, places 3 and 4 fail and 5 passes. The
  // test for place < failFrom comes first so that the unsigned difference cannot wrap.
  if (failFrom == 0 || place < failFrom || place - failFrom >= failTimes) return std::nullopt;
  ++failed;
  return failCode;
}

void arm(std::uint64_t nth, long code, std::uint64_t times) {
  const std::lock_guard<std::mutex> held(guard);
  counted = kindCounted = failed = 0;
  onlyOne = false;
  failFrom = nth;
  failTimes = times;
  failCode = code;
}

void armOnly(FileOp op, std::uint64_t nth, long code, std::uint64_t times) {
  arm(nth, code, times);
  // arm takes and releases guard itself, and std::mutex is not recursive, so the lock is taken
  // only after it returns.
  const std::lock_guard<std::mutex> held(guard);
  onlyOne = true;
  onlyOp = op;
}

std::uint64_t count() {
  const std::lock_guard<std::mutex> held(guard);
  return counted;
}

bool fired() { return failures() > 0; }

std::uint64_t failures() {
  const std::lock_guard<std::mutex> held(guard);
  return failed;
}

void armFlip(std::uint64_t nthSync, FlipWhere where, std::uint64_t times) {
  const std::lock_guard<std::mutex> held(guard);
  syncCount = 0;
  flipFrom = nthSync;
  flipTimes = times;
  flipWhere = where;
  flipped.clear();
}

std::optional<FlipWhere> flipDue() {
  const std::lock_guard<std::mutex> held(guard);
  const std::uint64_t n = ++syncCount;
  if (flipFrom == 0 || n < flipFrom || n - flipFrom >= flipTimes) return std::nullopt;
  return flipWhere;
}

std::optional<std::uint64_t> flipOffset(std::string_view bytes, FlipWhere where) {
  // In an archive of 200 bytes with the signature at 100, kCentralName gives 146, kLastData 99 and
  // kMiddle 100. Without a signature the first two have no place.
  const std::size_t central = bytes.find(std::string_view("PK\x01\x02", 4));
  FlipPlace place = kFlipNowhere;
  switch (where) {
    case FlipWhere::kMiddle:
      place = kFlipMiddle;
      break;
    case FlipWhere::kLocalName:
      place = kFlipLocalName;
      break;
    case FlipWhere::kCentralName:
      place = kFlipCentralName;
      break;
    case FlipWhere::kLastData:
      place = kFlipLastData;
      break;
  }
  const long long at =
      flipPlaceOffset(place, static_cast<long long>(bytes.size()),
                      central == std::string_view::npos ? -1 : static_cast<long long>(central));
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

void noteFlip(std::string_view path, std::uint64_t offset) {
  const std::lock_guard<std::mutex> held(guard);
  flipped.push_back(std::string(path) + " at " + std::to_string(offset));
}

std::uint64_t syncs() {
  const std::lock_guard<std::mutex> held(guard);
  return syncCount;
}

std::vector<std::string> flips() {
  const std::lock_guard<std::mutex> held(guard);
  return flipped;
}

void quickClock(bool on) {
  const std::lock_guard<std::mutex> held(guard);
  quick = on;
  // Going back to real time also drops the time skipped so far.
  if (!on) moved = 0;
}

bool quickWait(std::int64_t milliseconds) {
  const std::lock_guard<std::mutex> held(guard);
  if (quick) moved += milliseconds;
  return quick;
}

std::int64_t clockMoved() {
  const std::lock_guard<std::mutex> held(guard);
  return moved;
}

void refuseLookups(bool refuse) {
  const std::lock_guard<std::mutex> held(guard);
  refusing = refuse;
  // Switching refusal off keeps the list, so that a test can still read it afterwards.
  if (refuse) refused.clear();
}

bool lookupRefused(std::string_view function) {
  const std::lock_guard<std::mutex> held(guard);
  if (refusing) refused.emplace_back(function);
  return refusing;
}

std::vector<std::string> refusedLookups() {
  const std::lock_guard<std::mutex> held(guard);
  return refused;
}

}  // namespace fm::fault

#endif
