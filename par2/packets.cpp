/*
 * Builds the bytes of the recovery files' packets and the digests they hold. The body functions
 * lay out fields for one packet type each, and packetOf puts the header in front of such a body
 * and seals it with an MD5.
 */
#include "par2/par2_format.h"
#include "par2/recovery_internal.h"

namespace fm::par2 {

// Repeats partial reads until buffer is full; a result below its size therefore means end of file,
// not an error.
Result<std::size_t> readFull(File& file, std::span<char> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    Result<std::size_t> n = file.read(buffer.subspan(got));
    if (!n) return n.error();
    if (n.value() == 0) break;
    got += n.value();
  }
  return got;
}

Result<SliceCheck> sliceCheckOf(std::string_view slice) {
  Md5 md5;
  md5.update(slice);
  Result<Md5Digest> digest = md5.finish();
  if (!digest) return digest.error();
  return SliceCheck{digest.value(), crc32(slice)};
}

Result<Md5Digest> fileIdOf(const SetFile& file) {
  std::string fields(digestBytes(file.md5First));
  putLe(fields, file.length, 8);
  fields += file.name;
  Md5 md5;
  md5.update(fields);
  return md5.finish();
}

// Compares from the last byte down, taking the digest as a little-endian number; equal IDs give
// false, as std::sort requires.
bool idLess(const Md5Digest& a, const Md5Digest& b) {
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// Five bytes gain three zeros; the outer % 4 keeps a length of 8 from gaining four.
std::string padded(std::string_view text) {
  std::string out(text);
  out.append((4 - out.size() % 4) % 4, '\0');
  return out;
}

std::string mainBodyOf(const RecoverySet& set) {
  std::string body;
  putLe(body, set.sliceSize, 8);
  putLe(body, set.files.size(), 4);
  for (const SetFile& f : set.files) body += digestBytes(f.id);
  return body;
}

std::string fileDescBodyOf(const SetFile& file) {
  std::string body(digestBytes(file.id));
  body += digestBytes(file.md5);
  body += digestBytes(file.md5First);
  putLe(body, file.length, 8);
  body += padded(file.name);
  return body;
}

std::string sliceChecksBodyOf(const SetFile& file) {
  std::string body(digestBytes(file.id));
  for (const SliceCheck& s : file.slices) {
    body += digestBytes(s.md5);
    putLe(body, s.crc, 4);
  }
  return body;
}

Result<std::string> packetOf(const Md5Digest& setId, std::string_view type, std::string_view body) {
  std::string p(kMagic);
  putLe(p, kHeaderSize + body.size(), 8);
  // Holds the place of the MD5, which can be computed only once the set ID, type and body after it
  // are there.
  p.append(16, '\0');
  p += digestBytes(setId);
  p += type;
  p += body;
  Md5 md5;
  md5.update(std::string_view(p).substr(kSetIdAt));
  Result<Md5Digest> digest = md5.finish();
  if (!digest) return digest.error();
  p.replace(kPacketMd5At, 16, digestBytes(digest.value()));
  return p;
}

}  // namespace fm::par2
