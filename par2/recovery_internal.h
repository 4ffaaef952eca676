#pragma once
// What making and reading the recovery data share: the packets' bodies and
// digests. Not for use outside par2/.

#include <span>
#include <string>
#include <string_view>

#include "par2/recovery.h"
#include "platform/fs.h"

namespace fm::par2 {

// Reads until buffer is full or the file ends; gives the bytes read.
Result<std::size_t> readFull(File& file, std::span<char> buffer);

// The MD5 and CRC-32 of a slice (already padded with zeros to the slice size).
Result<SliceCheck> sliceCheckOf(std::string_view slice);

// The file ID: the MD5 of the MD5 of the first 16 KiB, the length and the name.
Result<Md5Digest> fileIdOf(const SetFile& file);

// File IDs in the main packet's order: as 16-byte little-endian numbers.
bool idLess(const Md5Digest& a, const Md5Digest& b);

// Text padded with zeros to a multiple of 4.
std::string padded(std::string_view text);

std::string mainBodyOf(const RecoverySet& set);
std::string fileDescBodyOf(const SetFile& file);
std::string sliceChecksBodyOf(const SetFile& file);

// A whole packet of the set with its header and MD5.
Result<std::string> packetOf(const Md5Digest& setId, std::string_view type, std::string_view body);

}  // namespace fm::par2
