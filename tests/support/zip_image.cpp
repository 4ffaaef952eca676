/*
 * Turns an archive into editable records and back. ZipImage::read finds the end record from the
 * back, follows it to the central directory, then walks the local records from the first byte and
 * accepts only an archive they fill exactly up to the directory. ZipImage::bytes writes the fields
 * as they stand, taking only the name, extra and comment lengths from the strings. After a change
 * of size, layOut must run before bytes, or the offsets still describe the old layout. setContent
 * and contentOf convert between an entry's stored data and its plain content.
 */
#include "tests/support/zip_image.h"

#include <zlib.h>

#include "tests/support/zip_builder.h"

namespace fm::test {

namespace {

// Reads fields in order from a position; ok turns false past the end.
struct Fields {
  const std::string& bytes;
  std::size_t at;
  bool ok = true;
  // Reads n bytes, at most 8, as a little-endian number. A failure sticks: later reads give 0 or
  // empty text, so a caller can read a whole record and test ok once.
  std::uint64_t take(std::size_t n) {
    // If at is already past the end, the subtraction wraps to a huge number, which the last
    // comparison catches.
    if (!ok || bytes.size() - at < n || at > bytes.size()) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k)
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    at += n;
    return v;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::string text(std::size_t n) {
    if (!ok || bytes.size() - at < n) {
      ok = false;
      return {};
    }
    std::string out = bytes.substr(at, n);
    at += n;
    return out;
  }
};

// Must agree with what bytes() writes for an entry, since layOut adds these sizes up to get
// offsets. The fixed header is 30 bytes, so a 5-byte name, 10 bytes of data and a short descriptor
// make 30 + 5 + 10 + 16 = 61.
std::size_t localSize(const ImageEntry& e) {
  return e.before.size() + 30 + e.localName.size() + e.localExtra.size() + e.data.size() +
         (e.hasDescriptor() ? (e.descriptor64 ? 24 : 16) : 0);
}

}  // namespace

std::optional<ZipImage> ZipImage::read(const std::string& bytes) {
  // An end record without a comment is 22 bytes. This also keeps the 4-byte reads of the search
  // inside the string.
  if (bytes.size() < 22) return std::nullopt;
  std::size_t endAt = bytes.size() - 22;
  // A comment holds at most 65535 bytes, so the search need go no further back. In 100000 bytes it
  // runs from 99978 down to 34443.
  const std::size_t lowest = bytes.size() > 22 + 0xFFFF ? bytes.size() - 22 - 0xFFFF : 0;
  while (le32(bytes, endAt) != 0x06054b50) {
    if (endAt == lowest) return std::nullopt;
    --endAt;
  }
  ZipImage image;
  Fields end{bytes, endAt};
  image.endSignature = end.u32();
  image.disk = end.u16();
  image.directoryDisk = end.u16();
  image.diskEntries = end.u16();
  image.entryCount = end.u16();
  image.directorySize = end.u32();
  image.directoryOffset = end.u32();
  const std::uint16_t commentLength = end.u16();
  if (commentLength > bytes.size() - end.at) return std::nullopt;
  image.comment = end.text(commentLength);
  image.trailer = bytes.substr(end.at);

  Fields central{bytes, image.directoryOffset};
  for (std::size_t i = 0; i < image.entryCount; ++i) {
    ImageEntry e;
    e.centralSignature = central.u32();
    e.versionMadeBy = central.u16();
    e.versionNeeded = central.u16();
    e.flags = central.u16();
    e.method = central.u16();
    e.dosTime = central.u16();
    e.dosDate = central.u16();
    e.crc = central.u32();
    e.compressedSize = central.u32();
    e.uncompressedSize = central.u32();
    const std::size_t nameLength = central.u16(), extraLength = central.u16(), commentLength2 = central.u16();
    e.diskStart = central.u16();
    e.internalAttrs = central.u16();
    e.externalAttrs = central.u32();
    e.localOffset = central.u32();
    e.name = central.text(nameLength);
    e.extra = central.text(extraLength);
    e.comment = central.text(commentLength2);
    // A short read anywhere in the record shows up here, and so does a record that runs into the
    // end record.
    if (!central.ok || central.at > endAt) return std::nullopt;
    image.entries.push_back(std::move(e));
  }
  // What stands between the directory and the end record.
  image.zip64End = bytes.substr(central.at, endAt - central.at);

  // Local records are read in directory order from byte 0, without consulting localOffset, so both
  // must list the entries in the same order.
  Fields local{bytes, 0};
  for (ImageEntry& e : image.entries) {
    e.localSignature = local.u32();
    e.localVersionNeeded = local.u16();
    e.localFlags = local.u16();
    e.localMethod = local.u16();
    e.localTime = local.u16();
    e.localDate = local.u16();
    e.localCrc = local.u32();
    e.localCompressedSize = local.u32();
    e.localUncompressedSize = local.u32();
    const std::size_t nameLength = local.u16(), extraLength = local.u16();
    e.localName = local.text(nameLength);
    e.localExtra = local.text(extraLength);
    // The central size is used because the local one may be zero when a descriptor follows.
    e.data = local.text(e.compressedSize);
    if (e.hasDescriptor()) {
      // A maxed central size is taken as the sign of 8-byte descriptor sizes. It has to be settled
      // before the sizes are read.
      e.descriptor64 = e.compressedSize == 0xFFFFFFFFu || e.uncompressedSize == 0xFFFFFFFFu;
      e.descriptorSignature = local.u32();
      e.descriptorCrc = local.u32();
      e.descriptorCompressedSize = local.take(e.descriptor64 ? 8 : 4);
      e.descriptorUncompressedSize = local.take(e.descriptor64 ? 8 : 4);
    }
    if (!local.ok) return std::nullopt;
  }
  // Any gap before the directory leaves the walk short of it, which is why before and
  // beforeDirectory stay empty in an image that was read.
  if (local.at != image.directoryOffset) return std::nullopt;
  return image;
}

std::string ZipImage::bytes() const {
  std::string out;
  for (const ImageEntry& e : entries) {
    out += e.before;
    put32(out, e.localSignature);
    put16(out, e.localVersionNeeded);
    put16(out, e.localFlags);
    put16(out, e.localMethod);
    put16(out, e.localTime);
    put16(out, e.localDate);
    put32(out, e.localCrc);
    put32(out, e.localCompressedSize);
    put32(out, e.localUncompressedSize);
    put16(out, e.localName.size());
    put16(out, e.localExtra.size());
    out += e.localName;
    out += e.localExtra;
    out += e.data;
    // The local flags decide this, not the central ones, so changing flags alone neither adds nor
    // removes a descriptor.
    if (e.hasDescriptor()) {
      put32(out, e.descriptorSignature);
      put32(out, e.descriptorCrc);
      if (e.descriptor64) {
        put64(out, e.descriptorCompressedSize);
        put64(out, e.descriptorUncompressedSize);
      } else {
        put32(out, e.descriptorCompressedSize);
        put32(out, e.descriptorUncompressedSize);
      }
    }
  }
  out += beforeDirectory;
  for (const ImageEntry& e : entries) {
    put32(out, e.centralSignature);
    put16(out, e.versionMadeBy);
    put16(out, e.versionNeeded);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, e.dosTime);
    put16(out, e.dosDate);
    put32(out, e.crc);
    put32(out, e.compressedSize);
    put32(out, e.uncompressedSize);
    put16(out, e.name.size());
    put16(out, e.extra.size());
    put16(out, e.comment.size());
    put16(out, e.diskStart);
    put16(out, e.internalAttrs);
    put32(out, e.externalAttrs);
    put32(out, e.localOffset);
    out += e.name;
    out += e.extra;
    out += e.comment;
  }
  out += zip64End;
  put32(out, endSignature);
  put16(out, disk);
  put16(out, directoryDisk);
  put16(out, diskEntries);
  put16(out, entryCount);
  put32(out, directorySize);
  put32(out, directoryOffset);
  // A declared length may differ from the comment's real size, but the comment is still written
  // whole.
  put16(out, commentLength.value_or(static_cast<std::uint16_t>(comment.size())));
  out += comment;
  out += trailer;
  return out;
}

void ZipImage::layOut() {
  std::uint64_t offset = 0, directory = 0;
  for (ImageEntry& e : entries) {
    // localOffset names the header itself, so the bytes in before are skipped. After a first entry
    // of 61 bytes, one with 3 bytes before it starts at 64.
    e.localOffset = static_cast<std::uint32_t>(offset + e.before.size());
    offset += localSize(e);
    // 46 is the fixed part of a central record. The bytes in zip64End are not counted, and their
    // contents are not updated here.
    directory += 46 + e.name.size() + e.extra.size() + e.comment.size();
  }
  directoryOffset = static_cast<std::uint32_t>(offset + beforeDirectory.size());
  directorySize = static_cast<std::uint32_t>(directory);
  entryCount = diskEntries = static_cast<std::uint16_t>(entries.size());
}

// The central method decides whether to compress. The local header's CRC and sizes keep their
// values, so a caller who wants them to match sets them separately.
void setContent(ImageEntry& entry, const std::string& content) {
  entry.data = entry.method == 8 ? deflateRaw(content, 5) : content;
  entry.crc = entry.descriptorCrc = crc32Of(content);
  entry.compressedSize = static_cast<std::uint32_t>(entry.data.size());
  entry.uncompressedSize = static_cast<std::uint32_t>(content.size());
  entry.descriptorCompressedSize = entry.compressedSize;
  entry.descriptorUncompressedSize = entry.uncompressedSize;
}

std::optional<std::string> contentOf(const ImageEntry& entry) {
  if (entry.method == 0) return entry.data;
  if (entry.method != 8) return std::nullopt;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  char buffer[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
  z.avail_in = static_cast<uInt>(entry.data.size());
  int rc = Z_OK;
  // Each pass gives up to 16 KiB. Z_OK means there may be more, while the end of the stream or an
  // error, such as input running out early, ends the loop.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  // Bytes left over after the end of the stream count as a failure, just as a truncated stream
  // does.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace fm::test
