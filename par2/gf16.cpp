#include "par2/gf16.h"

#include <array>

// The byte-shuffle form of multiplyAdd, where the compiler offers it for
// this processor family; chosen at run time by what the processor has.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define FM_PAR2_SSSE3 1
#endif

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

namespace {

// The products of a factor with each nibble value at each of a word's four
// nibble places, as low and high bytes: the product of a word is the sum of
// the four products of its nibbles.
struct NibbleProducts {
  alignas(16) std::uint8_t low[4][16];
  alignas(16) std::uint8_t high[4][16];
};

NibbleProducts nibbleProducts(std::uint16_t factor) {
  NibbleProducts p{};
  for (int place = 0; place < 4; ++place) {
    for (std::uint32_t v = 0; v < 16; ++v) {
      const std::uint16_t product = gfMultiply(factor, static_cast<std::uint16_t>(v << (4 * place)));
      p.low[place][v] = static_cast<std::uint8_t>(product & 0xFF);
      p.high[place][v] = static_cast<std::uint8_t>(product >> 8);
    }
  }
  return p;
}

// out[j] ^= the product of in[j], word by word, from the nibble products.
void multiplyAddWords(const NibbleProducts& p, const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
  for (std::size_t j = 0; j + 1 < bytes; j += 2) {
    const std::uint8_t lo = in[j], hi = in[j + 1];
    out[j] = static_cast<std::uint8_t>(out[j] ^ p.low[0][lo & 15] ^ p.low[1][lo >> 4] ^ p.low[2][hi & 15] ^
                                       p.low[3][hi >> 4]);
    out[j + 1] = static_cast<std::uint8_t>(out[j + 1] ^ p.high[0][lo & 15] ^ p.high[1][lo >> 4] ^
                                           p.high[2][hi & 15] ^ p.high[3][hi >> 4]);
  }
}

#if defined(FM_PAR2_SSSE3)
// Sixteen words at a time: their low and high bytes apart, each nibble
// looked up in its 16 products by a byte shuffle, the bytes interleaved
// again. Gives the bytes done (a multiple of 32). The stack is realigned
// on entry, as 32-bit callers may not keep it at 16 bytes.
__attribute__((target("ssse3"), force_align_arg_pointer)) std::size_t multiplyAddSsse3(
    const NibbleProducts& p, const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
  // Loaded here, not by a helper: a lambda would not have this function's
  // target.
  const __m128i* lows = reinterpret_cast<const __m128i*>(p.low);
  const __m128i* highs = reinterpret_cast<const __m128i*>(p.high);
  const __m128i l0 = _mm_load_si128(lows), l1 = _mm_load_si128(lows + 1), l2 = _mm_load_si128(lows + 2),
                l3 = _mm_load_si128(lows + 3);
  const __m128i h0 = _mm_load_si128(highs), h1 = _mm_load_si128(highs + 1), h2 = _mm_load_si128(highs + 2),
                h3 = _mm_load_si128(highs + 3);
  const __m128i byteMask = _mm_set1_epi16(0x00FF), nibbleMask = _mm_set1_epi8(0x0F);
  std::size_t j = 0;
  for (; j + 32 <= bytes; j += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 16));
    const __m128i lo = _mm_packus_epi16(_mm_and_si128(a, byteMask), _mm_and_si128(b, byteMask));
    const __m128i hi = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i n0 = _mm_and_si128(lo, nibbleMask), n1 = _mm_and_si128(_mm_srli_epi16(lo, 4), nibbleMask);
    const __m128i n2 = _mm_and_si128(hi, nibbleMask), n3 = _mm_and_si128(_mm_srli_epi16(hi, 4), nibbleMask);
    const __m128i low = _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(l0, n0), _mm_shuffle_epi8(l1, n1)),
                                      _mm_xor_si128(_mm_shuffle_epi8(l2, n2), _mm_shuffle_epi8(l3, n3)));
    const __m128i high = _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(h0, n0), _mm_shuffle_epi8(h1, n1)),
                                       _mm_xor_si128(_mm_shuffle_epi8(h2, n2), _mm_shuffle_epi8(h3, n3)));
    __m128i* o = reinterpret_cast<__m128i*>(out + j);
    _mm_storeu_si128(o, _mm_xor_si128(_mm_loadu_si128(o), _mm_unpacklo_epi8(low, high)));
    _mm_storeu_si128(o + 1, _mm_xor_si128(_mm_loadu_si128(o + 1), _mm_unpackhi_epi8(low, high)));
  }
  return j;
}

bool hasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

}  // namespace

void multiplyAdd(std::uint16_t factor, const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
  if (factor == 0) return;
  const NibbleProducts p = nibbleProducts(factor);
  std::size_t done = 0;
#if defined(FM_PAR2_SSSE3)
  if (hasSsse3()) done = multiplyAddSsse3(p, in, out, bytes);
#endif
  multiplyAddWords(p, in + done, out + done, bytes - done);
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
