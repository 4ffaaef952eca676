#pragma once
// A ZIP archive laid out record by record, every field as it stands in the
// file, for tests: read from bytes, changed field by field, and written
// back byte for byte. It knows archives whose records follow each other
// without a gap (each local header, its name and extra data, its data and a
// data descriptor where flag bit 3 is set; the central directory; a Zip64
// end record and locator where given; the end record and its comment), as
// every rewrite is. Written for tests apart from the ZIP code and the proof
// of the system: it shares neither's code.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fm::test {

struct ImageEntry {
  std::string before;  // bytes before the local header (none in a rewrite)
  // The local header.
  std::uint32_t localSignature = 0x04034b50;
  std::uint16_t localVersionNeeded = 20, localFlags = 0, localMethod = 0, localTime = 0, localDate = 0;
  std::uint32_t localCrc = 0, localCompressedSize = 0, localUncompressedSize = 0;
  std::string localName, localExtra;
  // The entry's data as stored (compressed for Deflate).
  std::string data;
  // The data descriptor, where the local flags have bit 3 set.
  std::uint32_t descriptorSignature = 0x08074b50, descriptorCrc = 0;
  std::uint64_t descriptorCompressedSize = 0, descriptorUncompressedSize = 0;
  bool descriptor64 = false;  // 8-byte sizes
  // The central-directory record.
  std::uint32_t centralSignature = 0x02014b50;
  std::uint16_t versionMadeBy = 0, versionNeeded = 20, flags = 0, method = 0, dosTime = 0, dosDate = 0;
  std::uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
  std::uint16_t diskStart = 0, internalAttrs = 0;
  std::uint32_t externalAttrs = 0, localOffset = 0;
  std::string name, extra, comment;

  bool hasDescriptor() const { return (localFlags & 8) != 0; }
};

struct ZipImage {
  std::vector<ImageEntry> entries;
  std::string beforeDirectory;  // bytes between the last entry and the directory
  std::string zip64End;         // a Zip64 end record and its locator, as bytes; empty: none
  std::uint32_t endSignature = 0x06054b50;
  std::uint16_t disk = 0, directoryDisk = 0, diskEntries = 0, entryCount = 0;
  std::uint32_t directorySize = 0, directoryOffset = 0;
  std::string comment;
  std::optional<std::uint16_t> commentLength;  // what the end record declares, when not comment's size
  std::string trailer;                         // bytes after the end record

  // Reads an archive laid out as above, the data's extent from the central
  // sizes (Zip64 fields aside); nothing when it is not one.
  static std::optional<ZipImage> read(const std::string& bytes);
  // The archive's bytes, every field as it stands.
  std::string bytes() const;
  // Sets every local offset, the end record's directory size and offset and
  // its counts from the records as they now stand.
  void layOut();
};

// Gives the entry another content: its data (compressed anew by zlib for
// Deflate), CRC-32 and sizes in the central record and the data descriptor.
// The archive needs layOut() afterwards.
void setContent(ImageEntry& entry, const std::string& content);

// The uncompressed content of an entry: its stored bytes, or its data
// inflated by zlib (raw Deflate); nothing when it does not inflate to its
// end exactly.
std::optional<std::string> contentOf(const ImageEntry& entry);

}  // namespace fm::test
