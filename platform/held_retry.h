#pragma once
// The retry of a file operation that failed because another process held the
// file for a moment. Included only by the file-system units of this layer.

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "platform/fs.h"

namespace fm::detail {

// Runs attempt (a callable giving 0 on success, else the system error code)
// until it succeeds, fails with a code that is not a held-file code, or the
// waits between attempts add up to kHeldFileRetryBound. The waits grow from
// 1 ms, doubling up to 250 ms, each drawn at random between half and all of
// its length so that two waiting processes do not keep meeting. worthRetry
// may declare a held-file code final (a read-only file, say). Gives 0, the
// other code, or, after the bound, the first failure's code.
template <typename Attempt, typename WorthRetry>
long retryWhileHeld(Attempt&& attempt, WorthRetry&& worthRetry) {
  long code = attempt();
  if (code == 0 || !isHeldFileCode(code) || !worthRetry(code)) return code;
  const long first = code;
  std::minstd_rand random(static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&code))));
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds step{1};
  while (waited < kHeldFileRetryBound) {
    const std::uint32_t length = static_cast<std::uint32_t>(step.count());
    const std::uint32_t half = length / 2;
    std::chrono::milliseconds pause{half + random() % (length - half + 1)};
    if (pause > kHeldFileRetryBound - waited) pause = kHeldFileRetryBound - waited;
    std::this_thread::sleep_for(pause);
    waited += pause;
    if (step < std::chrono::milliseconds{250}) step *= 2;
    code = attempt();
    if (code == 0) return 0;
    if (!isHeldFileCode(code) || !worthRetry(code)) return code;
  }
  return first;
}

template <typename Attempt>
long retryWhileHeld(Attempt&& attempt) {
  return retryWhileHeld(attempt, [](long) { return true; });
}

}  // namespace fm::detail
