#pragma once
// The proof's own reading of ZIP archives (PKWARE APPNOTE): the end record
// and its Zip64 form, the central directory, local headers and each entry's
// data, inflated with zlib. It shares no code with the archive reader and
// writer of the rewrite, so that a fault of theirs is not repeated here. It
// reads a template as any reader would, and gives each record's fields as
// they stand in the file, so that the proof can hold a rewrite to every one.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "platform/entry_cap.h"
#include "platform/fs.h"
#include "platform/result.h"

namespace fm::engine::proof {

// Signatures, fixed record sizes and the values the proof needs.
inline constexpr std::uint32_t kLocalSig = 0x04034b50;
inline constexpr std::uint32_t kCentralSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kEnd64Sig = 0x06064b50;
inline constexpr std::uint32_t kLocatorSig = 0x07064b50;
inline constexpr std::uint32_t kDescriptorSig = 0x08074b50;
inline constexpr std::size_t kLocalSize = 30;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kEnd64Size = 56;
inline constexpr std::size_t kLocatorSize = 20;
inline constexpr std::uint16_t kZip64Id = 0x0001;
inline constexpr std::uint16_t kExtendedTimeId = 0x5455;
inline constexpr std::uint32_t kAll32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kAll16 = 0xFFFF;

// Little-endian fields; the caller has checked the bounds.
std::uint16_t le16(const char* p);
std::uint32_t le32(const char* p);
std::uint64_t le64(const char* p);
void putLe16(std::string& out, std::uint64_t v);
void putLe32(std::string& out, std::uint64_t v);
void putLe64(std::string& out, std::uint64_t v);

// The texts of the reading's format errors: the same as the rewrite's
// archive reader gives for the same conditions.
Error notAnArchive();                 // "zip: not a valid zip file"
Error badCommentLength();             // "zip: invalid comment length"
Error unsupportedMethod();            // "zip: unsupported compression algorithm"
Error checksumError();                // "zip: checksum error"
Error endedEarly();                   // "unexpected EOF"
Error corruptDeflate(std::uint64_t);  // "flate: corrupt input before offset N"
Error tooLarge(std::string_view name, std::uint64_t size);

// A file read at offsets.
class ArchiveFile {
 public:
  static Result<ArchiveFile> open(std::string_view path);
  std::uint64_t size() const { return size_; }
  // Exactly buffer.size() bytes at offset: false when the file ends first.
  Result<bool> readExact(std::uint64_t offset, std::span<char> buffer);

 private:
  ArchiveFile(File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  File file_;
  std::uint64_t size_ = 0;
};

// One central-directory record, each field as it stands, and the sizes and
// offset it declares once its Zip64 field is applied.
struct CentralRecord {
  std::uint64_t at = 0;  // where the record starts
  std::uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0, dosTime = 0, dosDate = 0;
  std::uint32_t crc32 = 0, compressed32 = 0, uncompressed32 = 0;
  std::uint16_t diskStart = 0, internalAttrs = 0;
  std::uint32_t externalAttrs = 0, localOffset32 = 0;
  std::string name, extra, comment;
  std::uint64_t compressedSize = 0, uncompressedSize = 0, localOffset = 0;

  bool isFolder() const { return !name.empty() && name.back() == '/'; }
  std::uint64_t recordSize() const { return kCentralSize + name.size() + extra.size() + comment.size(); }
};

// The end record's fields, and the Zip64 end record and locator before it
// where one stands there.
struct EndRecords {
  std::uint64_t at = 0;  // the end record's offset
  std::uint16_t disk = 0, directoryDisk = 0, diskEntries = 0, entries = 0, commentLength = 0;
  std::uint32_t directorySize = 0, directoryOffset = 0;
  bool zip64 = false;
  std::uint64_t locatorAt = 0, end64At = 0;
  std::string locator, end64;  // the records' bytes, when zip64
  // What the records declare, Zip64 values applied.
  std::uint64_t count = 0, dirSize = 0, dirOffset = 0;
};

struct Archive {
  EndRecords end;
  std::vector<CentralRecord> records;
  std::uint64_t directoryEnd = 0;  // where the last record read ends
};

// Reads the end record (the last signature in the file's final 65,557
// bytes), a Zip64 end record where its locator stands before it, and the
// central directory, whose records must number as the end record says (in
// 16 bits, as archives with more entries and no Zip64 record exist).
// With capSizes, a file entry declaring more than kMaxEntrySize is an error.
// Errors: the format errors above, or the file system's.
Result<Archive> readArchive(ArchiveFile& file, bool capSizes);

// The offset of an entry's data after its local header (the template's,
// read as any reader does). Errors: a local header that is not one.
Result<std::uint64_t> dataOffset(ArchiveFile& file, const CentralRecord& record);

// An entry's data, piece by piece: stored bytes, or a raw Deflate stream
// inflated by zlib. With exactEnd the stream must end where its region
// ends (a rewrite's entry); else data after the stream's end is ignored, as
// readers do (a template's).
class EntryData {
 public:
  EntryData(ArchiveFile& file, std::uint64_t offset, std::uint64_t region, bool deflated, bool exactEnd);
  ~EntryData();
  EntryData(const EntryData&) = delete;
  EntryData& operator=(const EntryData&) = delete;

  // The next piece; empty at the end of the data. Errors: the file
  // system's, endedEarly() when the region or the file ends within the
  // stream, corruptDeflate(), notAnArchive() for a stream that ends before
  // the end of its region where exactEnd asks for it.
  Result<std::string_view> next();

 private:
  ArchiveFile& file_;
  std::uint64_t offset_, region_;
  bool deflated_, exactEnd_;
  bool ready_ = false, done_ = false;
  std::uint64_t consumed_ = 0;
  z_stream z_{};
  std::unique_ptr<char[]> input_, output_;
};

// Whether a text is valid UTF-8: no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut short.
bool validUtf8(std::string_view text);

}  // namespace fm::engine::proof
