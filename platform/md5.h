#pragma once
// MD5 (RFC 1321) as a streaming digest, from the platform: CNG on Windows,
// libcrypto on Linux. Only for formats that name it (the recovery data's
// packets and slices); never for proving a file, which SHA-256 does.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace fm {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(std::string_view data);
  // The digest of everything fed so far; the object is used up. An error only
  // when the system's digest provider failed.
  Result<Md5Digest> finish();

 private:
  struct State;
  State* state_;
};

}  // namespace fm
