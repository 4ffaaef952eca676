/*
 * Computes a CRC-32 from lookup tables built once, on the first call. Whole groups of eight bytes
 * are folded in one step each, and the zero to seven bytes left over go one at a time through the
 * first table.
 */
#include <array>

#include "par2/par2_format.h"

namespace fm::par2 {

namespace {

// Eight tables for taking eight bytes a step (table[k][b]: the CRC of byte
// b followed by k zero bytes).
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Tables makeTables() {
  Tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  // One more zero byte after b is one more single-byte step on the entry of the table before, so
  // the tables must be filled in rising k.
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  }
  return t;
}

}  // namespace

std::uint32_t crc32(std::string_view data) { return crc32(0, data); }

std::uint32_t crc32(std::uint32_t crc, std::string_view data) {
  static const Tables t = makeTables();
  // Undoes the inversion made on return, which lets a finished CRC be passed back in to continue;
  // 0 starts afresh.
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t low =
        c ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace fm::par2
