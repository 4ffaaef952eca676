#include "platform/fault.h"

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
std::uint64_t kindCounted = 0;
std::uint64_t failed = 0;

}  // namespace

std::optional<long> hit(FileOp op) {
  const std::lock_guard<std::mutex> held(guard);
  const std::uint64_t n = ++counted;
  std::uint64_t place = n;
  if (onlyOne) {
    if (op != onlyOp) return std::nullopt;
    place = ++kindCounted;
  }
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

}  // namespace fm::fault

#endif
