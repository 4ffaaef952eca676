#include "platform/fault.h"

#ifdef FONTMEND_FAULT_INJECTION

#include <atomic>

namespace fm::fault {

namespace {

std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> failAt{0};
std::atomic<long> failCode{0};
std::atomic<bool> hasFired{false};

}  // namespace

std::optional<long> hit(FileOp) {
  const std::uint64_t n = ++counted;
  if (n != failAt.load()) return std::nullopt;
  hasFired = true;
  return failCode.load();
}

void arm(std::uint64_t nth, long code) {
  failAt = 0;
  counted = 0;
  hasFired = false;
  failCode = code;
  failAt = nth;
}

std::uint64_t count() { return counted.load(); }

bool fired() { return hasFired.load(); }

}  // namespace fm::fault

#endif
