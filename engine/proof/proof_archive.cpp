/*
 * Reads ZIP archives directly from their records: the end record leads to the central directory,
 * and each directory record leads to an entry's bytes. A caller opens an ArchiveFile, passes it to
 * readArchive, asks dataOffset where a record's data begins, and then calls EntryData::next until
 * it returns an empty view. All file access goes through readExact, which checks each range
 * against the size taken at opening. The little-endian helpers decode and append header fields,
 * and validUtf8 checks text on its own.
 */
#include "engine/proof/proof_archive.h"

#include <algorithm>

namespace fm::engine::proof {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// The largest value a two-byte comment length can hold, which limits how far before the end of the
// file the end record can start.
constexpr std::size_t kMaxComment = 0xFFFF;

}  // namespace

// The bytes are read as unsigned because a plain char may be signed, and 0xFF would then spread
// ones over the high byte. Shifting makes the result independent of the machine's byte order and
// of alignment: bytes 34 12 give 0x1234.
std::uint16_t le16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t le32(const char* p) {
  // The upper half is widened before the shift; left as a promoted int, a value of 0x8000 or more
  // would be shifted into the sign bit.
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}

std::uint64_t le64(const char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Only the low 16 bits are written and anything above them is dropped silently, so a caller must
// check the range or split the value first, as putLe32 does.
void putLe16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void putLe32(std::string& out, std::uint64_t v) {
  putLe16(out, v & 0xFFFF);
  putLe16(out, (v >> 16) & 0xFFFF);
}

void putLe64(std::string& out, std::uint64_t v) {
  putLe32(out, v & 0xFFFFFFFFu);
  putLe32(out, v >> 32);
}

Error notAnArchive() { return Error(Kind::kZipFormat); }
Error badCommentLength() { return Error(Kind::kZipCommentLength); }
Error unsupportedMethod() { return Error(Kind::kZipAlgorithm); }
Error checksumError() { return Error(Kind::kZipChecksum); }
Error endedEarly() { return Error(Kind::kZipUnexpectedEof); }
Error corruptDeflate(std::uint64_t offset) { return Error(Kind::kFlateCorrupt, {offset}); }
Error tooLarge(std::string_view name, std::uint64_t size) {
  return Error(Kind::kZipEntryTooLarge, {name, size});
}

Result<ArchiveFile> ArchiveFile::open(std::string_view path) {
  Result<File> file = openRead(path);
  if (!file) return file.error();
  Result<std::uint64_t> size = file.value().size();
  if (!size) return size.error();
  return ArchiveFile(std::move(file).value(), size.value());
}

// False means that the range does not lie wholly in the file, which callers turn into their own
// format error; an Error is a failed read.
Result<bool> ArchiveFile::readExact(std::uint64_t offset, std::span<char> buffer) {
  // Subtracting after the first test keeps the check right for huge offsets taken from a header,
  // where offset plus length could wrap round.
  if (offset > size_ || buffer.size() > size_ - offset) return false;
  std::size_t done = 0;
  while (done < buffer.size()) {
    Result<std::size_t> n = file_.readAt(offset + done, buffer.subspan(done));
    if (!n) return n.error();
    // The file has become shorter than it was when opened; without this exit the loop would never
    // end.
    if (n.value() == 0) return false;
    done += n.value();
  }
  return true;
}

namespace {

Result<EndRecords> readEnd(ArchiveFile& file) {
  const std::uint64_t size = file.size();
  if (size < kEndSize) return notAnArchive();
  const std::size_t tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
  std::string tail(tailSize, '\0');
  Result<bool> got = file.readExact(size - tailSize, tail);
  if (!got) return got.error();
  if (!got.value()) return notAnArchive();
  // The search runs backwards from the last place where a whole end record fits, so the match
  // nearest the end of the file wins. With an empty comment the first try succeeds.
  std::size_t at = tailSize - kEndSize;
  while (le32(tail.data() + at) != kEndSig) {
    if (at == 0) return notAnArchive();
    --at;
  }
  const char* r = tail.data() + at;
  EndRecords end;
  end.at = size - tailSize + at;
  end.disk = le16(r + 4);
  end.directoryDisk = le16(r + 6);
  end.diskEntries = le16(r + 8);
  end.entries = le16(r + 10);
  end.directorySize = le32(r + 12);
  end.directoryOffset = le32(r + 16);
  end.commentLength = le16(r + 20);
  // The comment must fit in the file, but it need not reach the end: bytes after it are accepted.
  if (end.at + kEndSize + end.commentLength > size) return badCommentLength();
  end.count = end.entries;
  end.dirSize = end.directorySize;
  end.dirOffset = end.directoryOffset;

  // The Zip64 records are consulted only when a fixed field is at its maximum. If no locator
  // stands directly before the end record, the maxed values are taken literally, so exactly 65535
  // entries can still be read.
  const bool maxed = end.entries == kAll16 || end.directorySize == kAll32 || end.directoryOffset == kAll32;
  if (maxed && end.at >= kLocatorSize) {
    std::string locator(kLocatorSize, '\0');
    got = file.readExact(end.at - kLocatorSize, locator);
    if (!got) return got.error();
    if (got.value() && le32(locator.data()) == kLocatorSig) {
      std::string end64(kEnd64Size, '\0');
      const std::uint64_t end64At = le64(locator.data() + 8);
      got = file.readExact(end64At, end64);
      if (!got) return got.error();
      if (!got.value() || le32(end64.data()) != kEnd64Sig) return notAnArchive();
      end.zip64 = true;
      end.locatorAt = end.at - kLocatorSize;
      end.end64At = end64At;
      end.count = le64(end64.data() + 32);
      end.dirSize = le64(end64.data() + 40);
      end.dirOffset = le64(end64.data() + 48);
      end.locator = std::move(locator);
      end.end64 = std::move(end64);
    }
  }
  if (end.dirOffset >= size) return notAnArchive();
  // Each directory record takes at least kCentralSize bytes, so a larger count cannot be true and
  // is refused before the directory is read.
  if (end.count > size / kCentralSize) return notAnArchive();
  return end;
}

// The sizes and offset that the fixed fields leave at their maximum, from
// the first Zip64 field that holds them; false when none does.
bool applyZip64(CentralRecord& r) {
  // A Zip64 field holds just the values whose fixed fields are maxed, in the order uncompressed
  // size, compressed size, offset. If only the offset is maxed, the first eight bytes are the
  // offset, so values not wanted must be skipped without consuming any bytes.
  bool wantU = r.uncompressed32 == kAll32, wantC = r.compressed32 == kAll32,
       wantO = r.localOffset32 == kAll32;
  std::string_view extra = r.extra;
  while (extra.size() >= 4 && (wantU || wantC || wantO)) {
    const std::uint16_t id = le16(extra.data());
    const std::size_t length = le16(extra.data() + 2);
    if (length > extra.size() - 4) break;
    std::string_view field = extra.substr(4, length);
    extra.remove_prefix(4 + length);
    if (id != kZip64Id) continue;
    for (auto [want, value] : {std::pair{&wantU, &r.uncompressedSize}, std::pair{&wantC, &r.compressedSize},
                               std::pair{&wantO, &r.localOffset}}) {
      if (!*want) continue;
      // A Zip64 field too short for a value still wanted makes the record invalid, even when that
      // value is the uncompressed size.
      if (field.size() < 8) return false;
      *value = le64(field.data());
      field.remove_prefix(8);
      *want = false;
    }
  }
  // A real uncompressed size of 2^32-1 needs no Zip64 field; the other two
  // maxed fields do.
  return !wantC && !wantO;
}

}  // namespace

Result<Archive> readArchive(ArchiveFile& file, bool capSizes) {
  Result<EndRecords> end = readEnd(file);
  if (!end) return end.error();
  Archive archive;
  archive.end = end.value();
  std::uint64_t at = archive.end.dirOffset;
  std::string buffer;
  std::uint64_t bufferAt = 0;
  // Bytes [offset, offset + n) of the file through a buffer; fewer at its end.
  const auto view = [&](std::uint64_t offset, std::size_t n) -> Result<std::string_view> {
    // A refill replaces the buffer, so any view returned earlier dies with it. That is why every
    // fixed field is copied out of h before the variable parts are requested below. Reading at
    // least kChunk bytes lets one read serve many records.
    if (offset < bufferAt || offset + n > bufferAt + buffer.size()) {
      const std::uint64_t left = file.size() - std::min(file.size(), offset);
      buffer.assign(static_cast<std::size_t>(std::min<std::uint64_t>(left, std::max(n, kChunk))), '\0');
      bufferAt = offset;
      Result<bool> got = file.readExact(offset, buffer);
      if (!got) return got.error();
      if (!got.value()) return notAnArchive();
    }
    const std::size_t from = static_cast<std::size_t>(offset - bufferAt);
    return std::string_view(buffer).substr(from, std::min(n, buffer.size() - from));
  };
  bool truncated = false;
  for (;;) {
    Result<std::string_view> fixed = view(at, kCentralSize);
    if (!fixed) return fixed.error();
    const std::string_view h = fixed.value();
    if (h.size() < 4) {
      truncated = true;
      break;
    }
    // The directory ends at the first other signature, not after the stated number of records; the
    // count is compared afterwards.
    if (le32(h.data()) != kCentralSig) break;
    if (h.size() < kCentralSize) {
      truncated = true;
      break;
    }
    CentralRecord r;
    r.at = at;
    r.versionMadeBy = le16(h.data() + 4);
    r.versionNeeded = le16(h.data() + 6);
    r.flags = le16(h.data() + 8);
    r.method = le16(h.data() + 10);
    r.dosTime = le16(h.data() + 12);
    r.dosDate = le16(h.data() + 14);
    r.crc32 = le32(h.data() + 16);
    r.compressed32 = le32(h.data() + 20);
    r.uncompressed32 = le32(h.data() + 24);
    const std::size_t nameLength = le16(h.data() + 28), extraLength = le16(h.data() + 30),
                      commentLength = le16(h.data() + 32);
    r.diskStart = le16(h.data() + 34);
    r.internalAttrs = le16(h.data() + 36);
    r.externalAttrs = le32(h.data() + 38);
    r.localOffset32 = le32(h.data() + 42);
    Result<std::string_view> parts = view(at + kCentralSize, nameLength + extraLength + commentLength);
    if (!parts) return parts.error();
    if (parts.value().size() < nameLength + extraLength + commentLength) {
      truncated = true;
      break;
    }
    r.name.assign(parts.value().substr(0, nameLength));
    r.extra.assign(parts.value().substr(nameLength, extraLength));
    r.comment.assign(parts.value().substr(nameLength + extraLength));
    r.compressedSize = r.compressed32;
    r.uncompressedSize = r.uncompressed32;
    r.localOffset = r.localOffset32;
    if (!applyZip64(r)) return notAnArchive();
    at += r.recordSize();
    archive.records.push_back(std::move(r));
    if (archive.records.size() > file.size() / kCentralSize) return notAnArchive();
  }
  archive.directoryEnd = at;
  // Only the low 16 bits are compared, so 65,537 records agree with a stored count of 1. The
  // truncated flag merely chooses which error a mismatch gives.
  if ((archive.records.size() & kAll16) != (archive.end.count & kAll16)) {
    return truncated ? endedEarly() : notAnArchive();
  }
  if (capSizes) {
    // This tests the sizes the directory declares; nothing has been inflated yet.
    for (const CentralRecord& r : archive.records) {
      if (!r.isFolder() && r.uncompressedSize > kMaxEntrySize) return tooLarge(r.name, r.uncompressedSize);
    }
  }
  return archive;
}

Result<std::uint64_t> dataOffset(ArchiveFile& file, const CentralRecord& record) {
  char header[kLocalSize];
  Result<bool> got = file.readExact(record.localOffset, header);
  if (!got) return got.error();
  if (!got.value() || le32(header) != kLocalSig) return notAnArchive();
  // The name and extra lengths come from the local header because its extra field may differ in
  // length from the one in the directory.
  return record.localOffset + kLocalSize + le16(header + 26) + le16(header + 28);
}

EntryData::EntryData(ArchiveFile& file, std::uint64_t offset, std::uint64_t region, bool deflated,
                     bool exactEnd)
    : file_(file),
      offset_(offset),
      region_(region),
      deflated_(deflated),
      exactEnd_(exactEnd),
      input_(new char[kChunk]),
      output_(new char[kChunk]) {
  // Negative window bits select raw deflate, without a zlib header, as ZIP stores it. A
  // constructor cannot return an error, so a failure is kept in ready_ and reported by next.
  if (deflated_) ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
}

EntryData::~EntryData() {
  if (deflated_ && ready_) inflateEnd(&z_);
}

// The returned view points into output_ and is overwritten by the following call. An empty view
// means the end. The CRC-32 is not compared here.
Result<std::string_view> EntryData::next() {
  if (done_) return std::string_view();
  if (!deflated_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, region_ - consumed_));
    if (want == 0) {
      done_ = true;
      return std::string_view();
    }
    Result<bool> got = file_.readExact(offset_ + consumed_, std::span<char>(output_.get(), want));
    if (!got) return got.error();
    if (!got.value()) return endedEarly();
    consumed_ += want;
    return std::string_view(output_.get(), want);
  }
  if (!ready_) return Error::detail("zlib: cannot start inflating");
  for (;;) {
    // Input is refilled only once zlib has used all of it, since a refill overwrites the same
    // buffer.
    if (z_.avail_in == 0 && consumed_ < region_) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, region_ - consumed_));
      Result<bool> got = file_.readExact(offset_ + consumed_, std::span<char>(input_.get(), want));
      if (!got) return got.error();
      if (!got.value()) return endedEarly();
      consumed_ += want;
      z_.next_in = reinterpret_cast<Bytef*>(input_.get());
      z_.avail_in = static_cast<uInt>(want);
    }
    z_.next_out = reinterpret_cast<Bytef*>(output_.get());
    z_.avail_out = static_cast<uInt>(kChunk);
    const int rc = inflate(&z_, Z_NO_FLUSH);
    const std::size_t produced = kChunk - z_.avail_out;
    if (rc == Z_STREAM_END) {
      done_ = true;
      // With exactEnd_ the deflate stream must use up its region to the last byte; otherwise the
      // final piece is withheld and the error returned instead.
      if (exactEnd_ && (z_.avail_in != 0 || consumed_ != region_)) return notAnArchive();
      return std::string_view(output_.get(), produced);
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return corruptDeflate(z_.total_in);
    if (rc == Z_MEM_ERROR) return Error::detail("zlib: out of memory");
    if (produced != 0) return std::string_view(output_.get(), produced);
    // Nothing was produced and no input is left, so the stream stops before its end mark. If input
    // remains in the region, the loop goes round to fetch it.
    if (z_.avail_in == 0 && consumed_ == region_) return endedEarly();
  }
}

bool validUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t cp, least;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    // Refuses what well-formed bytes can still get wrong: E0 80 80 is an overlong zero, ED A0 80
    // is the surrogate D800, and F4 90 80 80 is 0x110000, past the last code point.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace fm::engine::proof
