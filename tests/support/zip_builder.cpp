/*
 * Assembles ZIP archives in memory and supplies the Deflate, CRC-32 and little-endian helpers that
 * this takes. buildZip walks the entries once, appending local records to the output and central
 * records to a separate string, which follows the last entry once all offsets are known. The field
 * writers build on one another, put64 on put32 and put32 on put16, so byte order is decided in
 * put16 alone. deflateRepeated and crc32Repeated describe the same content when given the same
 * arguments, one as a compressed stream and the other as its checksum.
 */
#include "tests/support/zip_builder.h"

#include <zlib.h>

namespace fm::test {

void put16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFFu);
  put32(out, v >> 32);
}

ZipEntrySpec zipEntry(std::string name, std::string data, std::uint16_t method) {
  ZipEntrySpec e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.method = method;
  return e;
}

std::string deflateRaw(const std::string& data, int level) {
  z_stream z{};
  // Negative window bits make zlib leave out its own header and checksum, which a ZIP entry must
  // not contain.
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so the single Z_FINISH call below can complete the
  // stream without a loop.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::uint32_t crc32Of(const std::string& data) {
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                          static_cast<uInt>(data.size())));
}

namespace {

// One raw Deflate of data, ended by flush (Z_FULL_FLUSH or Z_FINISH).
std::string deflateOnce(const std::string& data, int flush) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The extra room beyond deflateBound holds the empty stored block that a full flush appends.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string deflateRepeated(const std::string& chunk, std::uint64_t times, const std::string& tail) {
  // A full flush ends on a byte boundary without marking a last block, so copies can simply be
  // joined.
  const std::string once = deflateOnce(chunk, Z_FULL_FLUSH);
  std::string out;
  out.reserve(static_cast<std::size_t>(once.size() * times) + 64);
  for (std::uint64_t i = 0; i < times; ++i) out += once;
  // Only the tail's stream carries the last-block mark. An empty tail still adds it, and without
  // it a reader would find no end.
  return out + deflateOnce(tail, Z_FINISH);
}

std::uint32_t crc32Repeated(const std::string& chunk, std::uint64_t times, const std::string& tail) {
  // By doubling: the CRC of 2n copies from the CRC of n copies.
  uLong crc = crc32(0L, Z_NULL, 0);
  uLong block = crc32Of(chunk);
  std::uint64_t blockSize = chunk.size();
  // Each set bit of times appends the current block. For 5 copies, the first pass appends 1 and
  // doubles the block to 2, the second only doubles it to 4, and the third appends those 4. With
  // times 0 the result is the tail's CRC alone.
  for (std::uint64_t n = times; n != 0; n >>= 1) {
    if ((n & 1) != 0) crc = crc32_combine(crc, block, static_cast<z_off_t>(blockSize));
    if (n > 1) {
      block = crc32_combine(block, block, static_cast<z_off_t>(blockSize));
      blockSize *= 2;
    }
  }
  return static_cast<std::uint32_t>(crc32_combine(crc, crc32Of(tail), static_cast<z_off_t>(tail.size())));
}

// Both at and at + 1 must lie within b, as nothing is checked here. The unsigned casts keep bytes
// from 0x80 up from being sign-extended into the other half.
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

std::string buildZip(const ZipSpec& archive) {
  std::string out, directory;
  for (const ZipEntrySpec& e : archive.entries) {
    const std::string stored = e.rawData ? *e.rawData : (e.method == 8 ? deflateRaw(e.data) : e.data);
    // The CRC and the uncompressed size come from e.data even when rawData replaces the stored
    // bytes, so an entry with raw data of other content needs its overrides set too.
    const std::uint32_t crc = e.crc ? *e.crc : crc32Of(e.data);
    const std::uint64_t csize = e.compressedSize ? *e.compressedSize : stored.size();
    const std::uint64_t usize = e.uncompressedSize ? *e.uncompressedSize : e.data.size();
    const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.descriptor ? 8 : 0));
    // Taken before the local header is appended, so it is where that header starts.
    const std::uint64_t offset = out.size();
    std::string zip64Extra;
    if (e.zip64) {
      put16(zip64Extra, 1);
      // 24 counts the three 8-byte values that follow. Their order is fixed by the format:
      // uncompressed size, compressed size, offset.
      put16(zip64Extra, 24);
      put64(zip64Extra, usize);
      put64(zip64Extra, csize);
      put64(zip64Extra, offset);
    }
    const std::string localExtra = e.localExtra ? *e.localExtra : e.extra;

    put32(out, 0x04034b50);
    put16(out, e.zip64 ? 45 : 20);
    put16(out, flags);
    put16(out, e.method);
    put16(out, e.dosTime);
    put16(out, e.dosDate);
    // With a descriptor, the CRC and sizes are zero here and follow the data instead. The central
    // record holds them either way.
    put32(out, e.descriptor ? 0 : crc);
    put32(out, e.descriptor ? 0 : (e.zip64 ? 0xFFFFFFFFu : csize));
    put32(out, e.descriptor ? 0 : (e.zip64 ? 0xFFFFFFFFu : usize));
    put16(out, e.name.size());
    put16(out, localExtra.size());
    out += e.name;
    out += localExtra;
    out += stored;
    if (e.descriptor) {
      if (e.descriptorSignature) put32(out, 0x08074b50);
      put32(out, e.descriptorCrc ? *e.descriptorCrc : crc);
      put32(out, csize);
      put32(out, usize);
    }

    const std::string extra = zip64Extra + e.extra;
    put32(directory, 0x02014b50);
    put16(directory, e.versionMadeBy);
    put16(directory, e.zip64 ? 45 : 20);
    put16(directory, flags);
    put16(directory, e.method);
    put16(directory, e.dosTime);
    put16(directory, e.dosDate);
    put32(directory, crc);
    put32(directory, e.zip64 ? 0xFFFFFFFFu : csize);
    put32(directory, e.zip64 ? 0xFFFFFFFFu : usize);
    put16(directory, e.name.size());
    put16(directory, extra.size());
    put16(directory, e.comment.size());
    put16(directory, 0);
    put16(directory, e.internalAttrs);
    put32(directory, e.externalAttrs);
    put32(directory, e.zip64 ? 0xFFFFFFFFu : offset);
    directory += e.name;
    directory += extra;
    directory += e.comment;
  }
  const std::uint64_t directoryOffset = out.size();
  out += directory;
  const std::uint64_t count = archive.entries.size();
  if (archive.zip64End) {
    const std::uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    // The record's size leaves out its signature and this field: 4 bytes of versions, 8 of disk
    // numbers and four 8-byte values make 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, directory.size());
    put64(out, directoryOffset);
    put32(out, 0x07064b50);
    put32(out, 0);
    // The locator points back to the start of the Zip64 end record, noted before it was written.
    put64(out, end64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Maxed fields send a reader to the Zip64 record, so zip64End takes precedence over
  // declaredCount and directoryOffset. Otherwise the count is cut to 16 bits: 65537 entries would
  // declare 1.
  const std::uint64_t declared =
      archive.zip64End ? 0xFFFF : archive.declaredCount.value_or(static_cast<std::uint16_t>(count));
  put16(out, declared);
  put16(out, declared);
  put32(out, archive.zip64End ? 0xFFFFFFFFu : directory.size());
  put32(out, archive.zip64End
                 ? 0xFFFFFFFFu
                 : archive.directoryOffset.value_or(static_cast<std::uint32_t>(directoryOffset)));
  put16(out, archive.comment.size());
  out += archive.comment;
  return out;
}

}  // namespace fm::test
