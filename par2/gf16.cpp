#include "par2/gf16.h"

#include <array>
#include <bit>
#include <cstring>

namespace fm::par2 {

namespace {

constexpr std::uint32_t kGenerator = 0x1100B;
constexpr std::uint32_t kOrder = 65535;  // of the multiplicative group

struct Tables {
  std::array<std::uint16_t, kOrder> antilog{};  // 2^n for 0 <= n < 65535
  std::array<std::uint32_t, 65536> log{};       // log[0] unused
  std::array<std::uint16_t, kMaxInputSlices> constants{};

  Tables() {
    std::uint32_t value = 1;
    for (std::uint32_t n = 0; n < kOrder; ++n) {
      antilog[n] = static_cast<std::uint16_t>(value);
      log[value] = n;
      value <<= 1;
      if (value & 0x10000) value ^= kGenerator;
    }
    std::size_t next = 0;
    for (std::uint32_t n = 1; next < constants.size(); ++n) {
      if (n % 3 != 0 && n % 5 != 0 && n % 17 != 0 && n % 257 != 0) constants[next++] = antilog[n];
    }
  }
};

const Tables& tables() {
  static const Tables built;
  return built;
}

}  // namespace

std::uint16_t gfMultiply(std::uint16_t a, std::uint16_t b) {
  if (a == 0 || b == 0) return 0;
  const Tables& t = tables();
  return t.antilog[(t.log[a] + t.log[b]) % kOrder];
}

std::uint16_t gfPower(std::uint16_t a, std::uint32_t n) {
  if (n == 0) return 1;
  if (a == 0) return 0;
  const Tables& t = tables();
  return t.antilog[static_cast<std::uint32_t>((static_cast<std::uint64_t>(t.log[a]) * n) % kOrder)];
}

std::uint16_t gfInverse(std::uint16_t a) {
  if (a == 0) return 0;
  const Tables& t = tables();
  return t.antilog[(kOrder - t.log[a]) % kOrder];
}

std::uint16_t inputConstant(std::size_t index) { return tables().constants[index]; }

void multiplyAdd(std::uint16_t factor, const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
  if (factor == 0) return;
  // Split tables: the product of a word is the product of its low byte
  // plus that of its high byte times 256, each looked up in 256 entries.
  std::array<std::uint16_t, 256> low{}, high{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    low[b] = gfMultiply(factor, static_cast<std::uint16_t>(b));
    high[b] = gfMultiply(factor, static_cast<std::uint16_t>(b << 8));
  }
  std::size_t j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four words at a time, read and written as one 64-bit value.
    const auto word = [&](std::uint64_t w, int at) -> std::uint64_t {
      return static_cast<std::uint64_t>(low[(w >> at) & 0xFF] ^ high[(w >> (at + 8)) & 0xFF]) << at;
    };
    for (; j + 8 <= bytes; j += 8) {
      std::uint64_t w, o;
      std::memcpy(&w, in + j, 8);
      std::memcpy(&o, out + j, 8);
      o ^= word(w, 0) | word(w, 16) | word(w, 32) | word(w, 48);
      std::memcpy(out + j, &o, 8);
    }
  }
  for (; j + 1 < bytes; j += 2) {
    const std::uint16_t product = static_cast<std::uint16_t>(low[in[j]] ^ high[in[j + 1]]);
    out[j] = static_cast<std::uint8_t>(out[j] ^ (product & 0xFF));
    out[j + 1] = static_cast<std::uint8_t>(out[j + 1] ^ (product >> 8));
  }
}

std::optional<std::vector<std::uint16_t>> invertRecoveryMatrix(const std::vector<std::uint16_t>& constants,
                                                               const std::vector<std::uint32_t>& exponents) {
  const std::size_t n = constants.size();
  if (exponents.size() != n) return std::nullopt;
  std::vector<std::uint16_t> m(n * n), inverse(n * n, 0);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) m[r * n + c] = gfPower(constants[c], exponents[r]);
    inverse[r * n + r] = 1;
  }
  // Gauss-Jordan elimination; subtraction is addition.
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    while (pivot < n && m[pivot * n + col] == 0) ++pivot;
    if (pivot == n) return std::nullopt;
    if (pivot != col) {
      for (std::size_t c = 0; c < n; ++c) {
        std::swap(m[pivot * n + c], m[col * n + c]);
        std::swap(inverse[pivot * n + c], inverse[col * n + c]);
      }
    }
    const std::uint16_t scale = gfInverse(m[col * n + col]);
    for (std::size_t c = 0; c < n; ++c) {
      m[col * n + c] = gfMultiply(m[col * n + c], scale);
      inverse[col * n + c] = gfMultiply(inverse[col * n + c], scale);
    }
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint16_t f = m[r * n + col];
      if (r == col || f == 0) continue;
      for (std::size_t c = 0; c < n; ++c) {
        m[r * n + c] = static_cast<std::uint16_t>(m[r * n + c] ^ gfMultiply(f, m[col * n + c]));
        inverse[r * n + c] =
            static_cast<std::uint16_t>(inverse[r * n + c] ^ gfMultiply(f, inverse[col * n + c]));
      }
    }
  }
  return inverse;
}

}  // namespace fm::par2
