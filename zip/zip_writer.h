#pragma once
// The ZIP writer of rewritten archives. Each entry keeps its source entry's
// name, comment, method, attributes and modification time; its extra data is
// the source's central extra data followed by one extended-timestamp field;
// its data is followed by a data descriptor; Zip64 records are written only
// where a size, an offset or the number of entries does not fit. Output goes
// through the writer's own buffer. Deflate entries are compressed by
// zip_codec.h's codecs: libdeflate's whole-buffer Deflate up to its bound,
// zlib's streaming above it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/result.h"
#include "platform/sha256.h"
#include "zip/zip_codec.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"

namespace fm::zip {

class Writer {
 public:
  // Writes to out from its current position (a new, empty file). out must
  // outlive the writer. With digest given, every byte written is fed to it.
  explicit Writer(File& out, Sha256* digest = nullptr);

  // Begins an entry from a copy of the source entry's header and writes its
  // local header. Errors: an unsupported method, extra data too long, or the
  // file system's write error.
  Status begin(const Entry& source);

  // Writes the begun entry's whole content (compressed by its method), then
  // its data descriptor. A folder entry takes no content.
  Status write(std::string_view content);

  // Writes the central directory and the end record(s) and flushes the
  // buffer. The file is not closed.
  Status finish();

 private:
  struct Record {
    std::string name, comment, extra;
    std::uint16_t versionMadeBy = 0, flags = 0, method = 0, dosTime = 0, dosDate = 0;
    std::uint32_t externalAttrs = 0, crc32 = 0;
    std::uint64_t compressedSize = 0, uncompressedSize = 0, localOffset = 0;
    bool isDir = false;
    bool zip64Sizes() const { return compressedSize >= kMax32 || uncompressedSize >= kMax32; }
  };

  Status put(std::string_view bytes);
  Status flush();
  Status writeDeflated(std::string_view content, Record& record);

  Status emit(std::string_view bytes);

  File& out_;
  Sha256* digest_;
  std::string buffer_;
  DeflateRoom deflated_;       // the whole-buffer Deflate's output
  std::uint64_t written_ = 0;  // bytes handed to put(), flushed or not
  std::vector<Record> records_;
  bool open_ = false;  // an entry was begun and its content not yet written
};

}  // namespace fm::zip
