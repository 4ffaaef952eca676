/*
 * Turns a digest into hexadecimal text; finishHex ends the hash through the platform's finish and
 * hands its error up unchanged.
 */
#include "platform/sha256.h"

namespace fm {

Result<std::string> Sha256::finishHex() {
  Result<Sha256Digest> digest = finish();
  if (!digest) return digest.error();
  return toHex(digest.value());
}

std::string toHex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace fm
