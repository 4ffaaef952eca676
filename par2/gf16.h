#pragma once
// Arithmetic in GF(2^16) with the generator polynomial 0x1100B, and the
// Reed-Solomon code of the recovery data built on it: each input slice i has
// the constant inputConstant(i), and recovery slice e is the sum over the
// input slices of inputConstant(i)^e times the slice, word by word, a word
// being two bytes read little-endian. Addition is exclusive or. Tables are
// built once, on first use, and only read after; every function may be
// called from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fm::par2 {

std::uint16_t gfMultiply(std::uint16_t a, std::uint16_t b);
// a^n; 0^0 is 1.
std::uint16_t gfPower(std::uint16_t a, std::uint32_t n);
// The inverse of a non-zero a (a * gfInverse(a) == 1); 0 for 0.
std::uint16_t gfInverse(std::uint16_t a);

// The constant of input slice index (0-based, in the recovery set's slice
// order): the index-th power of two 2^n whose exponent n is divisible by
// none of 3, 5, 17 and 257 (so 2, 4, 16, 128, 256, ...). Defined for
// index < kMaxInputSlices.
inline constexpr std::size_t kMaxInputSlices = 32768;
std::uint16_t inputConstant(std::size_t index);

// out[j] ^= factor * in[j] for each 16-bit little-endian word j of bytes
// bytes (an even count); in and out do not overlap.
void multiplyAdd(std::uint16_t factor, const std::uint8_t* in, std::uint8_t* out, std::size_t bytes);

// Solves for the missing input slices: rows are the recovery exponents
// used, columns the missing slices' constants; gives the inverse of the
// matrix m[r][c] = constants[c]^exponents[r] (row major, n x n with
// n = constants.size() == exponents.size()), or no value when it is
// singular (another choice of exponents may do).
std::optional<std::vector<std::uint16_t>> invertRecoveryMatrix(const std::vector<std::uint16_t>& constants,
                                                               const std::vector<std::uint32_t>& exponents);

}  // namespace fm::par2
