#include "platform/fault.h"

#ifdef FONTMEND_FAULT_INJECTION

#include <atomic>

namespace fm::fault {

namespace {

std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> failAt{0};
std::atomic<long> failCode{0};
std::atomic<bool> hasFired{false};
std::atomic<FileOp> whichFired{FileOp::kOpen};

}  // namespace

std::optional<long> hit(FileOp op) {
  const std::uint64_t n = ++counted;
  if (n != failAt.load()) return std::nullopt;
  hasFired = true;
  whichFired = op;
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

FileOp firedOp() { return whichFired.load(); }

}  // namespace fm::fault

#endif
