#pragma once
// The ZIP reader: the end record (and its Zip64 form), the central directory
// and each entry's data, read with random access through a Source so that
// tests and fuzzers can read from memory. Every failure is a format error of
// zip_format.h or the file system's error.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entry_cap.h"
#include "platform/fs.h"
#include "platform/result.h"

namespace fm::zip {

// Random access to the bytes of an archive.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to buffer.size() bytes at offset; fewer only at the end.
  virtual Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override;

 private:
  std::string_view bytes_;
};

class FileSource final : public Source {
 public:
  // Opens the file for reading (the open error of the file system).
  static Result<FileSource> open(std::string_view path);
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override;

 private:
  FileSource(File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  File file_;
  std::uint64_t size_ = 0;
};

// One entry as its central-directory record describes it.
struct Entry {
  std::string name;
  std::string comment;
  std::string extra;  // the central directory's extra data, as stored
  std::uint16_t versionMadeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localOffset = 0;
  std::uint16_t internalAttrs = 0;
  std::uint32_t externalAttrs = 0;

  bool isDir() const { return !name.empty() && name.back() == '/'; }
};

class Reader {
 public:
  // Reads the end record and the central directory, and checks every file
  // entry's declared size against kMaxEntrySize (platform/entry_cap.h): a
  // larger one is entryTooLarge. The source must outlive the
  // reader.
  static Result<Reader> open(Source& source);

  // The entries in central-directory order.
  const std::vector<Entry>& entries() const { return entries_; }

  // All of an entry's uncompressed bytes, decompressed by its method and
  // verified against its recorded size and CRC-32 (and its data descriptor
  // when flag bit 3 is set). A folder entry gives no bytes, whatever its
  // method, compressed size or data descriptor; one whose uncompressed size
  // is not zero declares content, which is a format error.
  Result<std::string> read(const Entry& entry) const;

  // The same into out, whose memory is reused (its old content is replaced).
  Status readInto(const Entry& entry, std::string& out) const;

 private:
  explicit Reader(Source& source) : source_(&source) {}
  Source* source_;
  std::vector<Entry> entries_;
};

}  // namespace fm::zip
