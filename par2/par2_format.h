#pragma once
// The layout of the recovery files: the packet header, the packet types of
// the core set, and little-endian reading and writing. Every field starts at
// a multiple of 4 within its packet; a packet's MD5 covers the bytes from
// its recovery set ID to the end of its body.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/md5.h"

namespace fm::par2 {

inline constexpr std::string_view kMagic{"PAR2\0PKT", 8};
inline constexpr std::string_view kTypeMain{"PAR 2.0\0Main\0\0\0\0", 16};
inline constexpr std::string_view kTypeFileDesc{"PAR 2.0\0FileDesc", 16};
inline constexpr std::string_view kTypeSliceChecksums{"PAR 2.0\0IFSC\0\0\0\0", 16};
inline constexpr std::string_view kTypeRecoverySlice{"PAR 2.0\0RecvSlic", 16};
inline constexpr std::string_view kTypeCreator{"PAR 2.0\0Creator\0", 16};

// Header: magic (8), packet length (8, header included), packet MD5 (16),
// recovery set ID (16), type (16); the body follows.
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kLengthAt = 8;
inline constexpr std::size_t kPacketMd5At = 16;
inline constexpr std::size_t kSetIdAt = 32;
inline constexpr std::size_t kTypeAt = 48;

// Main body: slice size (8), number of recovery set files (4), their file
// IDs in ascending order (16 each), then the non-recovery set's.
inline constexpr std::size_t kMainFixed = 12;
// File description body: file ID, MD5 of the file, MD5 of its first 16 KiB
// (16 each), length (8), name (padded with zeros to a multiple of 4).
inline constexpr std::size_t kFileDescFixed = 56;
inline constexpr std::size_t kFirstBytesForMd5 = 16384;
// Slice checksum body: file ID (16), then per slice its MD5 (16) and CRC-32 (4).
inline constexpr std::size_t kSliceCheckSize = 20;
// Recovery slice body: exponent (4), then the slice.
inline constexpr std::size_t kRecoveryFixed = 4;

inline void putLe(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint64_t getLe(std::string_view in, std::size_t at, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
  return value;
}

inline std::string_view digestBytes(const Md5Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

inline Md5Digest digestAt(std::string_view in, std::size_t at) {
  Md5Digest d{};
  std::memcpy(d.data(), in.data() + at, d.size());
  return d;
}

// CRC-32 of the slice checksums (the polynomial of ZIP and Ethernet).
std::uint32_t crc32(std::string_view data);
// The CRC-32 of the bytes whose CRC-32 is crc followed by data.
std::uint32_t crc32(std::uint32_t crc, std::string_view data);

}  // namespace fm::par2
