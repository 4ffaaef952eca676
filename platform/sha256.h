#pragma once
// SHA-256 (FIPS 180-4) as a streaming digest, from the platform: CNG on
// Windows, libcrypto on Linux.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // The digest of everything fed so far; the object is used up. An error only
  // when the system's digest provider failed.
  Result<Sha256Digest> finish();
  // The same as digest text (toHex).
  Result<std::string> finishHex();

 private:
  struct State;
  State* state_;
};

// 64 lower-case hexadecimal digits, two per byte, high half first.
std::string toHex(const Sha256Digest& digest);

}  // namespace fm
