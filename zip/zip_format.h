#pragma once
// The ZIP format (PKWARE APPNOTE) as this system reads and writes it: record
// signatures, fixed record sizes and field offsets, little-endian helpers,
// and the closed set of format errors with their texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm::zip {

// Signatures.
inline constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSig = 0x08074b50;

// Fixed record sizes.
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kMaxCommentSize = 0xFFFF;

// Local file header field offsets.
namespace local {
inline constexpr std::size_t kVersionNeeded = 4, kFlags = 6, kMethod = 8, kTime = 10, kDate = 12, kCrc = 14,
                             kCompressedSize = 18, kUncompressedSize = 22, kNameLength = 26,
                             kExtraLength = 28;
}

// Central directory header field offsets.
namespace central {
inline constexpr std::size_t kVersionMadeBy = 4, kVersionNeeded = 6, kFlags = 8, kMethod = 10, kTime = 12,
                             kDate = 14, kCrc = 16, kCompressedSize = 20, kUncompressedSize = 24,
                             kNameLength = 28, kExtraLength = 30, kCommentLength = 32, kDiskStart = 34,
                             kInternalAttrs = 36, kExternalAttrs = 38, kLocalOffset = 42;
}

// End of central directory record field offsets.
namespace end {
inline constexpr std::size_t kDisk = 4, kDirectoryDisk = 6, kDiskEntries = 8, kEntries = 10,
                             kDirectorySize = 12, kDirectoryOffset = 16, kCommentLength = 20;
}

// Zip64 end record and locator field offsets.
namespace end64 {
inline constexpr std::size_t kRecordSize = 4, kVersionMadeBy = 12, kVersionNeeded = 14, kDisk = 16,
                             kDirectoryDisk = 20, kDiskEntries = 24, kEntries = 32, kDirectorySize = 40,
                             kDirectoryOffset = 48;
inline constexpr std::size_t kLocatorDisk = 4, kLocatorOffset = 8, kLocatorDisks = 16;
}  // namespace end64

// Compression methods.
inline constexpr std::uint16_t kStore = 0;
inline constexpr std::uint16_t kDeflate = 8;

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;

// Extra field header IDs.
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kNtfsExtraId = 0x000a;
inline constexpr std::uint16_t kPkwareUnixExtraId = 0x000d;
inline constexpr std::uint16_t kExtendedTimeExtraId = 0x5455;
inline constexpr std::uint16_t kInfoZipUnixExtraId = 0x5855;

// Versions.
inline constexpr std::uint16_t kVersion20 = 20;
inline constexpr std::uint16_t kVersion45 = 45;

inline constexpr std::uint32_t kMax16 = 0xFFFF;
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

// ---- Little-endian helpers; the caller has checked the bounds. ----

inline std::uint16_t get16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t get32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

inline std::uint64_t get64(const char* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint64_t v) {
  put16(out, static_cast<std::uint32_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

inline void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFFu);
  put32(out, v >> 32);
}

// ---- Format errors ----

enum class ZipError {
  kFormat,         // not a ZIP archive, damaged directory or local header, too much data
  kCommentLength,  // the end record's comment runs past the end of the file
  kAlgorithm,      // a compression method other than Store and Deflate
  kChecksum,       // data that does not match its CRC-32
  kUnexpectedEof,  // data that ends before its declared size
  kExtraTooLong,   // extra data that no longer fits its 16-bit length
};

// The error of a format condition, with its fixed text.
Error zipError(ZipError error);

// An entry whose declared uncompressed size is over the reader's cap:
// "zip: entry too large: NAME (N bytes)".
Error entryTooLarge(std::string_view name, std::uint64_t size);

// A corrupt Deflate stream, found at offset bytes into the entry's
// compressed data.
Error flateError(std::uint64_t offset);

}  // namespace fm::zip
