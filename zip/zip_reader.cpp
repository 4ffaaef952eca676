#include "zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "platform/text.h"
#include "zip/zip_codec.h"
#include "zip/zip_format.h"

namespace fm::zip {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Reads exactly buffer.size() bytes at offset: true when all were there.
Result<bool> readExact(Source& source, std::uint64_t offset, std::span<char> buffer) {
  if (offset > source.size() || buffer.size() > source.size() - offset) return false;
  Result<std::size_t> n = source.readAt(offset, buffer);
  if (!n) return n.error();
  return n.value() == buffer.size();
}

// Sequential reading of records from a start offset, through a buffer.
class Cursor {
 public:
  Cursor(Source& source, std::uint64_t offset) : source_(source), offset_(offset) {}

  // The next n bytes, or fewer at the end of the source.
  Result<std::string_view> take(std::size_t n) {
    if (buffer_.size() - pos_ < n) {
      buffer_.erase(0, pos_);
      pos_ = 0;
      const std::size_t want = std::max(n, kChunk) - buffer_.size();
      std::string more(want, '\0');
      Result<std::size_t> got = source_.readAt(offset_, more);
      if (!got) return got.error();
      offset_ += got.value();
      buffer_.append(more.data(), got.value());
    }
    const std::size_t len = std::min(n, buffer_.size() - pos_);
    const std::string_view out(buffer_.data() + pos_, len);
    pos_ += len;
    return out;
  }

 private:
  Source& source_;
  std::uint64_t offset_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

struct EndRecord {
  std::uint64_t entries = 0;
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;
};

Result<EndRecord> readEnd(Source& source) {
  const std::uint64_t size = source.size();
  if (size < kEndSize) return zipError(ZipError::kFormat);
  const std::uint64_t tailSize = std::min<std::uint64_t>(size, kEndSize + kMaxCommentSize);
  std::string tail(static_cast<std::size_t>(tailSize), '\0');
  Result<bool> read = readExact(source, size - tailSize, tail);
  if (!read) return read.error();
  if (!read.value()) return zipError(ZipError::kFormat);

  // The last end-record signature in the tail.
  std::size_t at = tail.size() - kEndSize + 1;
  do {
    --at;
  } while (at > 0 && get32(tail.data() + at) != kEndSig);
  if (get32(tail.data() + at) != kEndSig) return zipError(ZipError::kFormat);
  const char* rec = tail.data() + at;
  const std::uint64_t endOffset = size - tailSize + at;
  if (endOffset + kEndSize + get16(rec + end::kCommentLength) > size)
    return zipError(ZipError::kCommentLength);

  EndRecord end;
  end.entries = get16(rec + end::kEntries);
  end.directorySize = get32(rec + end::kDirectorySize);
  end.directoryOffset = get32(rec + end::kDirectoryOffset);

  if (end.entries == kMax16 || end.directorySize == kMax32 || end.directoryOffset == kMax32) {
    // A Zip64 end record, if its locator stands just before the end record.
    char locator[kZip64LocatorSize];
    if (endOffset >= kZip64LocatorSize) {
      Result<bool> found = readExact(source, endOffset - kZip64LocatorSize, locator);
      if (!found) return found.error();
      if (found.value() && get32(locator) == kZip64LocatorSig) {
        char rec64[kZip64EndSize];
        Result<bool> got = readExact(source, get64(locator + end64::kLocatorOffset), rec64);
        if (!got) return got.error();
        if (!got.value() || get32(rec64) != kZip64EndSig) return zipError(ZipError::kFormat);
        end.entries = get64(rec64 + end64::kEntries);
        end.directorySize = get64(rec64 + end64::kDirectorySize);
        end.directoryOffset = get64(rec64 + end64::kDirectoryOffset);
      }
    }
  }
  if (end.directoryOffset >= size) return zipError(ZipError::kFormat);
  // Every record takes at least its fixed part.
  if (end.entries > size / kCentralHeaderSize) return zipError(ZipError::kFormat);
  return end;
}

// Applies the Zip64 extra field to the sizes and offset that are maxed out.
bool applyZip64(Entry& entry, bool needUncompressed, bool needCompressed, bool needOffset) {
  std::string_view extra = entry.extra;
  while (extra.size() >= 4) {
    const std::uint16_t id = get16(extra.data());
    const std::uint16_t size = get16(extra.data() + 2);
    extra.remove_prefix(4);
    if (size > extra.size()) break;
    std::string_view field = extra.substr(0, size);
    extra.remove_prefix(size);
    if (id != kZip64ExtraId) continue;
    const auto next = [&](std::uint64_t& value) {
      if (field.size() < 8) return false;
      value = get64(field.data());
      field.remove_prefix(8);
      return true;
    };
    if (needUncompressed && !next(entry.uncompressedSize)) return false;
    if (needCompressed && !next(entry.compressedSize)) return false;
    if (needOffset && !next(entry.localOffset)) return false;
    needUncompressed = needCompressed = needOffset = false;
  }
  // An uncompressed size of exactly 2^32-1 can be real in an archive without
  // Zip64; the other two cannot.
  return !needCompressed && !needOffset;
}

enum class Next { kEntry, kEnd, kTruncated };

Result<Next> readCentralHeader(Cursor& cursor, Entry& entry) {
  Result<std::string_view> fixed = cursor.take(kCentralHeaderSize);
  if (!fixed) return fixed.error();
  if (fixed.value().size() < 4) return Next::kTruncated;
  if (get32(fixed.value().data()) != kCentralHeaderSig) return Next::kEnd;
  if (fixed.value().size() < kCentralHeaderSize) return Next::kTruncated;
  const char* h = fixed.value().data();
  entry.versionMadeBy = get16(h + central::kVersionMadeBy);
  entry.versionNeeded = get16(h + central::kVersionNeeded);
  entry.flags = get16(h + central::kFlags);
  entry.method = get16(h + central::kMethod);
  entry.dosTime = get16(h + central::kTime);
  entry.dosDate = get16(h + central::kDate);
  entry.crc32 = get32(h + central::kCrc);
  entry.compressedSize = get32(h + central::kCompressedSize);
  entry.uncompressedSize = get32(h + central::kUncompressedSize);
  entry.internalAttrs = get16(h + central::kInternalAttrs);
  entry.externalAttrs = get32(h + central::kExternalAttrs);
  entry.localOffset = get32(h + central::kLocalOffset);
  const std::size_t nameLength = get16(h + central::kNameLength);
  const std::size_t extraLength = get16(h + central::kExtraLength);
  const std::size_t commentLength = get16(h + central::kCommentLength);

  std::string* parts[] = {&entry.name, &entry.extra, &entry.comment};
  const std::size_t lengths[] = {nameLength, extraLength, commentLength};
  for (std::size_t i = 0; i < 3; ++i) {
    Result<std::string_view> bytes = cursor.take(lengths[i]);
    if (!bytes) return bytes.error();
    if (bytes.value().size() < lengths[i]) return Next::kTruncated;
    parts[i]->assign(bytes.value());
  }
  if (!applyZip64(entry, entry.uncompressedSize == kMax32, entry.compressedSize == kMax32,
                  entry.localOffset == kMax32)) {
    return zipError(ZipError::kFormat);
  }
  return Next::kEntry;
}

struct InflateStream {
  z_stream z{};
  bool ready = false;
  InflateStream() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
};

// Makes room for up to n more bytes at the end of out (growing by doubling)
// and gives the room's size; 0 when out holds limit bytes. The size of out
// never passes limit, so an entry whose size is a power of two (the reader's
// cap among them) takes its own size in memory, not twice that.
std::size_t makeRoom(std::string& out, std::size_t used, std::uint64_t limit, std::size_t n) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - used));
  if (out.size() - used < want) {
    const std::uint64_t grown =
        std::max<std::uint64_t>(used + want, std::min<std::uint64_t>(out.size() * 2, limit));
    reserveBuffer(out, static_cast<std::size_t>(grown));
    out.resize(static_cast<std::size_t>(grown));
  }
  return want;
}

// The most bytes one byte of Deflate data can stand for: a match of 258
// bytes in two bits.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Whether a deflated entry's region goes to the whole-buffer inflater: an
// entry within the codec's bound whose region is no larger than a Deflate
// stream of its size can be, and large enough to give its declared size. The
// others (an entry too large to hold twice, a region padded with empty
// blocks, one that cannot hold the declared size) are streamed.
bool inflatesWhole(const Entry& entry, std::uint64_t region) {
  const std::uint64_t size = entry.uncompressedSize;
  return entry.method == kDeflate && wholeBuffer(size) &&
         region <= deflateWholeBound(static_cast<std::size_t>(size)) && size / kMaxDeflateRatio <= region;
}

// The whole-buffer inflate of a deflated entry's region into out: true when
// the region held a whole stream of at most the declared size (what follows
// the stream in the region is not read, as the streaming inflater does not
// read it). Any other outcome is left to the streaming inflater, which
// finds the same data corrupt, short or too long and says where.
Result<bool> inflatedWhole(Source& source, const Entry& entry, std::uint64_t offset, std::uint64_t region,
                           std::string& out) {
  std::string input(static_cast<std::size_t>(region), '\0');
  Result<bool> read = readExact(source, offset, input);
  if (!read) return read.error();
  if (!read.value()) return false;
  reserveBuffer(out, static_cast<std::size_t>(entry.uncompressedSize));
  out.resize(static_cast<std::size_t>(entry.uncompressedSize));
  std::size_t produced = 0;
  if (!inflateWhole(input, out.data(), out.size(), produced)) return false;
  out.resize(produced);
  return true;
}

// Reads the stored or deflated bytes of [offset, offset + size) into out; a
// region that runs past the source's end ends early. More output than the
// declared size is a format error, found before the memory for it is taken.
Status decompress(Source& source, const Entry& entry, std::uint64_t offset, std::string& out) {
  const std::uint64_t available = offset < source.size() ? source.size() - offset : 0;
  const std::uint64_t region = std::min(entry.compressedSize, available);
  const std::uint64_t limit = entry.uncompressedSize;
  if (inflatesWhole(entry, region)) {
    Result<bool> whole = inflatedWhole(source, entry, offset, region, out);
    if (!whole) return whole.error();
    if (whole.value()) return {};
  }
  // Memory is taken as data arrives, not as the declared size promises: a
  // start of 1 MiB (or the memory out has already) that doubles as needed.
  const std::uint64_t start = std::max<std::uint64_t>(out.capacity(), 1u << 20);
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, start)));
  std::size_t used = 0;
  const auto done = [&]() -> Status {
    out.resize(used);
    return {};
  };
  if (entry.method == kStore) {
    for (std::uint64_t read = 0; read < region;) {
      const std::size_t room = makeRoom(
          out, used, limit, static_cast<std::size_t>(std::min<std::uint64_t>(region - read, kChunk)));
      if (room == 0) return zipError(ZipError::kFormat);  // more data than declared
      Result<std::size_t> n = source.readAt(offset + read, std::span<char>(out.data() + used, room));
      if (!n) return n.error();
      if (n.value() == 0) break;
      used += n.value();
      read += n.value();
    }
    return done();
  }

  InflateStream stream;
  if (!stream.ready) return Error::detail("zlib: cannot start inflating");
  std::string input(kChunk, '\0');
  std::uint64_t consumed = 0;
  for (;;) {
    if (stream.z.avail_in == 0 && consumed < region) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, region - consumed));
      Result<std::size_t> n = source.readAt(offset + consumed, std::span<char>(input.data(), want));
      if (!n) return n.error();
      if (n.value() == 0) return zipError(ZipError::kUnexpectedEof);
      consumed += n.value();
      stream.z.next_in = reinterpret_cast<Bytef*>(input.data());
      stream.z.avail_in = static_cast<uInt>(n.value());
    }
    // With out full, the inflater gets one byte beyond it: any output there
    // is more than the declared size.
    const std::size_t room = makeRoom(out, used, limit, 4 * kChunk);
    char beyond = 0;
    const std::size_t given = room != 0 ? room : 1;
    stream.z.next_out = reinterpret_cast<Bytef*>(room != 0 ? out.data() + used : &beyond);
    stream.z.avail_out = static_cast<uInt>(given);
    const int rc = inflate(&stream.z, Z_NO_FLUSH);
    used += given - stream.z.avail_out;
    if (used > limit) return zipError(ZipError::kFormat);
    if (rc == Z_STREAM_END) return done();
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return flateError(stream.z.total_in);
    if (rc == Z_MEM_ERROR) return Error::detail("zlib: out of memory");
    // Z_OK or Z_BUF_ERROR. The inflater stops early only when it ran out of
    // input or of room; with room to spare and no input left to hand over,
    // the data ended before the stream did. With the room filled, it may
    // still hold output: go round again with fresh room before judging.
    if (stream.z.avail_in == 0 && consumed == region && stream.z.avail_out != 0) {
      return zipError(ZipError::kUnexpectedEof);
    }
  }
}

// The data descriptor after an entry's data: its CRC-32 must be the central
// directory's.
Result<bool> checkDataDescriptor(Source& source, const Entry& entry, std::uint64_t offset) {
  char buffer[16];
  Result<bool> got = readExact(source, offset, std::span<char>(buffer, 4));
  if (!got) return got.error();
  if (!got.value()) return zipError(ZipError::kUnexpectedEof);
  std::uint64_t crcAt = offset;
  if (get32(buffer) == kDataDescriptorSig) crcAt += 4;
  got = readExact(source, crcAt, std::span<char>(buffer, 4));
  if (!got) return got.error();
  if (!got.value()) return zipError(ZipError::kUnexpectedEof);
  if (get32(buffer) != entry.crc32) return zipError(ZipError::kChecksum);
  return true;
}

}  // namespace

Result<std::size_t> MemorySource::readAt(std::uint64_t offset, std::span<char> buffer) {
  if (offset >= bytes_.size()) return std::size_t{0};
  const std::size_t n =
      std::min<std::size_t>(buffer.size(), bytes_.size() - static_cast<std::size_t>(offset));
  std::copy_n(bytes_.data() + offset, n, buffer.data());
  return n;
}

Result<FileSource> FileSource::open(std::string_view path) {
  Result<File> file = openRead(path);
  if (!file) return file.error();
  Result<std::uint64_t> size = file.value().size();
  if (!size) return size.error();
  return FileSource(std::move(file).value(), size.value());
}

Result<std::size_t> FileSource::readAt(std::uint64_t offset, std::span<char> buffer) {
  return file_.readAt(offset, buffer);
}

Result<Reader> Reader::open(Source& source) {
  Result<EndRecord> end = readEnd(source);
  if (!end) return end.error();
  Reader reader(source);
  Cursor cursor(source, end.value().directoryOffset);
  Next last = Next::kEnd;
  for (;;) {
    Entry entry;
    Result<Next> next = readCentralHeader(cursor, entry);
    if (!next) return next.error();
    last = next.value();
    if (last != Next::kEntry) break;
    reader.entries_.push_back(std::move(entry));
    if (reader.entries_.size() > source.size() / kCentralHeaderSize) return zipError(ZipError::kFormat);
  }
  // Only 16 bits of the count are compared: archives with more entries than
  // that and no Zip64 record exist.
  if ((reader.entries_.size() & kMax16) != (end.value().entries & kMax16)) {
    return zipError(last == Next::kTruncated ? ZipError::kUnexpectedEof : ZipError::kFormat);
  }
  // An entry too large to hold in memory is found here, from the directory's
  // sizes, so that a scan (which reads only some entries) finds it before a
  // rewrite begins. A folder that declares content is a format error of its
  // own, found when it is read.
  for (const Entry& entry : reader.entries_) {
    if (!entry.isDir() && entry.uncompressedSize > kMaxEntrySize) {
      return entryTooLarge(entry.name, entry.uncompressedSize);
    }
  }
  return reader;
}

Result<std::string> Reader::read(const Entry& entry) const {
  std::string out;
  if (Status read = readInto(entry, out); !read) return read.error();
  return out;
}

Status Reader::readInto(const Entry& entry, std::string& out) const {
  out.clear();
  char local[kLocalHeaderSize];
  Result<bool> got = readExact(*source_, entry.localOffset, local);
  if (!got) return got.error();
  if (!got.value() || get32(local) != kLocalHeaderSig) return zipError(ZipError::kFormat);
  const std::uint64_t body = entry.localOffset + kLocalHeaderSize + get16(local + local::kNameLength) +
                             get16(local + local::kExtraLength);

  // A folder entry declares content only through its uncompressed size:
  // writers store folders as an empty Deflate stream (compressed size 2), or
  // stream them with a data descriptor after their empty data.
  if (entry.isDir()) {
    if (entry.uncompressedSize != 0) return zipError(ZipError::kFormat);
    return {};
  }
  if (entry.method != kStore && entry.method != kDeflate) return zipError(ZipError::kAlgorithm);
  if (entry.uncompressedSize > kMaxEntrySize) return entryTooLarge(entry.name, entry.uncompressedSize);

  if (Status data = decompress(*source_, entry, body, out); !data) return data;
  if (out.size() != entry.uncompressedSize) return zipError(ZipError::kUnexpectedEof);
  if ((entry.flags & kFlagDataDescriptor) != 0) {
    Result<bool> descriptor = checkDataDescriptor(*source_, entry, body + entry.compressedSize);
    if (!descriptor) return descriptor.error();
  }
  if (crc32Of(out) != entry.crc32) return zipError(ZipError::kChecksum);
  return {};
}

}  // namespace fm::zip
