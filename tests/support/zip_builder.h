#pragma once
// Builds ZIP archives byte by byte for tests, with every field under the
// test's control, so that well-formed, unusual and damaged archives can be
// made alike.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fm::test {

struct ZipEntrySpec {
  std::string name;
  std::string data;          // uncompressed content
  std::uint16_t method = 8;  // 0 Store, 8 Deflate, anything else stored as is
  std::string extra;         // central extra data (also the local one unless localExtra is set)
  std::optional<std::string> localExtra;
  std::string comment;
  std::uint16_t flags = 0;
  bool descriptor = false;  // write a data descriptor (and set flag bit 3)
  bool descriptorSignature = true;
  std::uint16_t dosDate = 0x5875;        // 2024-03-21
  std::uint16_t dosTime = 0x7323;        // 14:25:06
  std::uint16_t versionMadeBy = 0x031E;  // Unix, 3.0
  std::uint32_t externalAttrs = 0x81A40000;
  std::uint16_t internalAttrs = 1;
  // Overrides of what the records declare, for damaged archives.
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> descriptorCrc;
  std::optional<std::uint64_t> compressedSize;
  std::optional<std::uint64_t> uncompressedSize;
  std::optional<std::string> rawData;  // the stored bytes instead of the compressed content
  bool zip64 = false;                  // sizes and offset through a Zip64 extra field
};

// An entry with a name, content and method, everything else as above.
ZipEntrySpec zipEntry(std::string name, std::string data, std::uint16_t method = 8);

struct ZipSpec {
  std::vector<ZipEntrySpec> entries;
  std::string comment;
  std::optional<std::uint16_t> declaredCount;    // the end record's entry count
  std::optional<std::uint32_t> directoryOffset;  // the end record's directory offset
  bool zip64End = false;                         // Zip64 end record and locator, maxed end record
};

std::string buildZip(const ZipSpec& archive);

// Raw Deflate of data at the given level.
std::string deflateRaw(const std::string& data, int level = 6);

std::uint32_t crc32Of(const std::string& data);

// A raw Deflate stream of `times` copies of chunk followed by tail, made
// from one compression of each: the chunk's ends in a full flush, so it
// refers to nothing before it and its bytes can be repeated. An entry of
// hundreds of MiB of zeros then costs about a thousandth of its size, and
// no time to compress.
std::string deflateRepeated(const std::string& chunk, std::uint64_t times, const std::string& tail);
// The CRC-32 of that content.
std::uint32_t crc32Repeated(const std::string& chunk, std::uint64_t times, const std::string& tail);

// Little-endian field readers for checking written archives.
std::uint16_t le16(const std::string& bytes, std::size_t at);
std::uint32_t le32(const std::string& bytes, std::size_t at);

// Little-endian field writers for laying out archives: the low 2, 4 or 8
// bytes of v appended to out.
void put16(std::string& out, std::uint64_t v);
void put32(std::string& out, std::uint64_t v);
void put64(std::string& out, std::uint64_t v);

}  // namespace fm::test
