/*
 * Turns entries into a ZIP archive, one at a time. begin() writes a local header and appends a
 * Record; write() adds the data and descriptor and completes that Record; finish() builds the
 * central directory and end records from the Records. All output goes through put(), which counts
 * it in written_, the source of every offset, then through flush() and emit() to the digest and
 * the file. Each begin() is followed by one write(), and finish() comes last.
 */
#include "zip/zip_writer.h"

#include <zlib.h>

#include <algorithm>

#include "platform/utf.h"
#include "zip/zip_codec.h"
#include "zip/zip_format.h"
#include "zip/zip_time.h"

namespace fm::zip {

namespace {

// The writer's buffering; the archive's bytes do not depend on it.
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

// Owns zlib's deflate state, so that every return from the streaming loop frees it. Copying is
// deleted because two owners would each end the same state.
struct DeflateStream {
  z_stream z{};
  bool ready = false;
  DeflateStream() {
    // Negative window bits give a raw Deflate stream without zlib's header and checksum, which is
    // the form ZIP entries hold.
    ready = deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~DeflateStream() {
    if (ready) deflateEnd(&z);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
};

}  // namespace

Writer::Writer(File& out, Sha256* digest) : out_(out), digest_(digest) { buffer_.reserve(kBufferSize); }

Status Writer::emit(std::string_view bytes) {
  if (digest_ != nullptr) digest_->update(bytes);
  return out_.write(bytes);
}

// Keeps the buffer within kBufferSize. With 60000 bytes held and 10000 arriving, the sum passes
// 65536, so the 60000 are flushed first and the 10000 buffered. A piece of 65536 bytes or more
// that does not fit skips the buffer, but only after the flush, which keeps the bytes in order.
Status Writer::put(std::string_view bytes) {
  written_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (Status flushed = flush(); !flushed) return flushed;
    if (bytes.size() >= kBufferSize) return emit(bytes);
  }
  buffer_.append(bytes);
  return {};
}

Status Writer::flush() {
  if (buffer_.empty()) return {};
  Status written = emit(buffer_);
  // The buffer is emptied even when the write failed, so a failed block is not sent again.
  buffer_.clear();
  return written;
}

Status Writer::begin(const Entry& source) {
  Record r;
  r.isDir = source.isDir();
  r.method = r.isDir ? kStore : source.method;
  if (r.method != kStore && r.method != kDeflate) return zipError(ZipError::kAlgorithm);

  const CarriedTime time = carriedTime(source.dosDate, source.dosTime, source.extra);
  const DosDateTime dos = toDos(time);
  r.dosDate = dos.date;
  r.dosTime = dos.time;
  r.extra = source.extra;
  put16(r.extra, kExtendedTimeExtraId);
  put16(r.extra, 5);
  r.extra += '\x01';  // flags: modification time present
  // A time before 1970 is kept in two's complement: -1 is stored as 0xFFFFFFFF.
  put32(r.extra, static_cast<std::uint64_t>(time.unixSeconds) & 0xFFFFFFFFu);
  // Checked before anything is written or recorded, so this failure adds neither bytes nor a
  // Record.
  if (r.extra.size() > kMax16) return zipError(ZipError::kExtraTooLong);

  r.name = source.name;
  r.comment = source.comment;
  r.flags = source.flags;
  // The local header carries zero sizes, so a file entry needs the flag announcing the descriptor;
  // write() emits none for a folder, so there the flag is cleared.
  r.flags = static_cast<std::uint16_t>(r.isDir ? (r.flags & ~kFlagDataDescriptor)
                                               : (r.flags | kFlagDataDescriptor));
  if (!isValidUtf8(r.name) || !isValidUtf8(r.comment))
    r.flags = static_cast<std::uint16_t>(r.flags & ~kFlagUtf8);
  // The high byte names the host system, which decides how the external attributes are read, so it
  // stays with them.
  r.versionMadeBy = static_cast<std::uint16_t>((source.versionMadeBy & 0xFF00) | kVersion20);
  r.externalAttrs = source.externalAttrs;
  // Taken before put() advances written_, so it points at the header's signature.
  r.localOffset = written_;

  std::string header;
  put32(header, kLocalHeaderSig);
  put16(header, kVersion20);
  put16(header, r.flags);
  put16(header, r.method);
  put16(header, r.dosTime);
  put16(header, r.dosDate);
  put32(header, 0);  // CRC-32 and sizes follow in the data descriptor
  put32(header, 0);
  put32(header, 0);
  put16(header, static_cast<std::uint32_t>(r.name.size()));
  put16(header, static_cast<std::uint32_t>(r.extra.size()));
  header += r.name;
  header += r.extra;
  records_.push_back(std::move(r));
  open_ = true;
  return put(header);
}

Status Writer::writeDeflated(std::string_view content, Record& record) {
  if (wholeBuffer(content.size())) {
    // The room is the writer's, kept from entry to entry of the archive.
    const std::optional<std::string_view> deflated = deflateWhole(content, deflated_);
    if (!deflated) return Error::detail("libdeflate: cannot start deflating");
    record.compressedSize = deflated->size();
    return put(*deflated);
  }
  DeflateStream stream;
  if (!stream.ready) return Error::detail("zlib: cannot start deflating");
  std::string output(kChunk, '\0');
  std::size_t pos = 0;
  for (;;) {
    // Feeds at most 64 KiB a turn, as avail_in is narrower than size_t. 150000 bytes would go in
    // as 65536, 65536 and 18928, the last with Z_FINISH; empty content goes straight to Z_FINISH.
    const std::size_t take = std::min(content.size() - pos, kChunk);
    stream.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + pos));
    stream.z.avail_in = static_cast<uInt>(take);
    pos += take;
    const int flush = pos == content.size() ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    // A completely filled output buffer may mean more is pending, so deflate runs until it leaves
    // room. The extra call can return Z_BUF_ERROR when nothing was left, which is harmless and
    // passes the check below.
    do {
      stream.z.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.z.avail_out = static_cast<uInt>(output.size());
      rc = deflate(&stream.z, flush);
      if (rc == Z_STREAM_ERROR) return Error::detail("zlib: deflate failed");
      const std::size_t produced = output.size() - stream.z.avail_out;
      record.compressedSize += produced;
      if (Status put_ = put(std::string_view(output.data(), produced)); !put_) return put_;
    } while (stream.z.avail_out == 0);
    if (flush == Z_FINISH) {
      if (rc != Z_STREAM_END) return Error::detail("zlib: deflate did not finish");
      return {};
    }
  }
}

Status Writer::write(std::string_view content) {
  if (!open_) return zipError(ZipError::kFormat);
  // Cleared first, so a second write() for the same entry is refused, even after a failure.
  open_ = false;
  Record& r = records_.back();
  if (r.isDir) return {};  // no data and no data descriptor

  r.uncompressedSize = content.size();
  r.crc32 = crc32Of(content);
  if (r.method == kStore) {
    r.compressedSize = content.size();
    if (Status stored = put(content); !stored) return stored;
  } else if (Status deflated = writeDeflated(content, r); !deflated) {
    return deflated;
  }

  std::string descriptor;
  put32(descriptor, kDataDescriptorSig);
  put32(descriptor, r.crc32);
  // The same test picks the Zip64 form in finish(), so descriptor and central header agree on the
  // width of the sizes.
  if (r.zip64Sizes()) {
    put64(descriptor, r.compressedSize);
    put64(descriptor, r.uncompressedSize);
  } else {
    put32(descriptor, r.compressedSize);
    put32(descriptor, r.uncompressedSize);
  }
  return put(descriptor);
}

Status Writer::finish() {
  const std::uint64_t directoryOffset = written_;
  for (const Record& r : records_) {
    const bool bigSizes = r.zip64Sizes();
    // Equality counts as too big, because kMax32 in the 32-bit field is itself the marker that
    // sends readers to the Zip64 field.
    const bool bigOffset = r.localOffset >= kMax32;
    // The writer's own Zip64 field comes first, so that readers, which take
    // the first one, never take a Zip64 field carried over from the source.
    std::string extra;
    if (bigSizes || bigOffset) {
      put16(extra, kZip64ExtraId);
      put16(extra, (bigSizes ? 16u : 0u) + (bigOffset ? 8u : 0u));
      if (bigSizes) {
        put64(extra, r.uncompressedSize);
        put64(extra, r.compressedSize);
      }
      if (bigOffset) put64(extra, r.localOffset);
    }
    extra += r.extra;
    // begin() checked the extra data without the Zip64 field, which can add 28 bytes: 4 of header,
    // 16 of sizes and 8 of offset.
    if (extra.size() > kMax16) return zipError(ZipError::kExtraTooLong);

    std::string header;
    put32(header, kCentralHeaderSig);
    put16(header, r.versionMadeBy);
    put16(header, bigSizes ? kVersion45 : kVersion20);
    put16(header, r.flags);
    put16(header, r.method);
    put16(header, r.dosTime);
    put16(header, r.dosDate);
    put32(header, r.crc32);
    put32(header, bigSizes ? kMax32 : r.compressedSize);
    put32(header, bigSizes ? kMax32 : r.uncompressedSize);
    put16(header, static_cast<std::uint32_t>(r.name.size()));
    put16(header, static_cast<std::uint32_t>(extra.size()));
    put16(header, static_cast<std::uint32_t>(r.comment.size()));
    put16(header, 0);  // disk number start
    put16(header, 0);  // internal attributes
    put32(header, r.externalAttrs);
    put32(header, bigOffset ? kMax32 : r.localOffset);
    header += r.name;
    header += extra;
    header += r.comment;
    if (Status put_ = put(header); !put_) return put_;
  }
  const std::uint64_t directorySize = written_ - directoryOffset;
  const std::uint64_t count = records_.size();

  std::string end;
  if (count >= kMax16 || directorySize >= kMax32 || directoryOffset >= kMax32) {
    const std::uint64_t end64Offset = written_;
    put32(end, kZip64EndSig);
    // The 12 bytes left out are the 4-byte signature and this 8-byte size field.
    put64(end, kZip64EndSize - 12);  // the record's size after this field
    put16(end, kVersion45);
    put16(end, kVersion45);
    put32(end, 0);  // this disk
    put32(end, 0);  // the directory's disk
    put64(end, count);
    put64(end, count);
    put64(end, directorySize);
    put64(end, directoryOffset);
    put32(end, kZip64LocatorSig);
    put32(end, 0);  // the Zip64 end record's disk
    put64(end, end64Offset);
    put32(end, 1);  // disks in all
  }
  put32(end, kEndSig);
  put16(end, 0);
  put16(end, 0);
  // Values too large are capped at the marker: 70000 entries give 65535 here, and the true count
  // stands in the Zip64 record above.
  put16(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kMax16)));
  put16(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kMax16)));
  put32(end, std::min<std::uint64_t>(directorySize, kMax32));
  put32(end, std::min<std::uint64_t>(directoryOffset, kMax32));
  put16(end, 0);  // no archive comment
  if (Status put_ = put(end); !put_) return put_;
  // Without this the archive's tail, still in the buffer, would reach neither the file nor the
  // digest.
  return flush();
}

}  // namespace fm::zip
