// The floor of the operations benchmark: the work that any Apply Fix and
// Restore must do on an installation, in the same order and with the same
// flushes to the disk, done once and as plainly as possible, timed. Only the
// floor's own bookkeeping is simpler (no journal format, no error texts, no
// ZIP headers around the rewritten entries).
//   ops_floor apply FOLDER WORK
//     the core fingerprint (SHA-256 of every core file); the scan (every
//     template read, every XML entry inflated, its CRC-32 checked, its
//     references counted) before anything is written; then per template:
//     its copy written with its SHA-256 and flushed, every entry inflated
//     and CRC-checked, the replacement chain on XML entries, every deflated
//     entry deflated at level 5 with its CRC-32, the new file written with
//     its SHA-256 and flushed, a journal line flushed, the new file renamed
//     into place; at the end a manifest written, flushed and renamed.
//   ops_floor restore FOLDER WORK
//     the core fingerprint; the SHA-256 of every template in place and of
//     every backup copy (the templates of FOLDER stand for both); each copy
//     written to a temporary file, flushed and renamed over its template.
// FOLDER is only read; everything is written under WORK. Prints the seconds
// taken.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/checks.h"
#include "engine/fonts.h"
#include "engine/templates.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"

namespace {

using namespace fm;

std::string digest(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finishHex().value();
}

// Reads a whole file into bytes (its memory reused).
bool readInto(const std::string& path, std::string& bytes) {
  Result<File> file = openRead(path);
  if (!file) return false;
  Result<std::uint64_t> size = file.value().size();
  if (!size) return false;
  bytes.resize(static_cast<std::size_t>(size.value()));
  Result<std::size_t> n = file.value().readAt(0, bytes);
  return n && n.value() == bytes.size();
}

bool writeSynced(const std::string& path, std::string_view bytes) {
  Result<File> file = createFile(path);
  return file && file.value().write(bytes) && file.value().sync() && file.value().close();
}

std::uint32_t crcOf(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// One entry's data from the archive in memory, inflated or copied into out
// (its memory reused) and checked against its CRC-32.
bool entryData(const std::string& archive, const zip::Entry& e, std::string& out) {
  if (e.isDir()) {
    out.clear();
    return true;
  }
  const char* local = archive.data() + e.localOffset;
  const std::size_t start = static_cast<std::size_t>(e.localOffset) + zip::kLocalHeaderSize +
                            zip::get16(local + zip::local::kNameLength) + zip::get16(local + zip::local::kExtraLength);
  const std::string_view raw(archive.data() + start, static_cast<std::size_t>(e.compressedSize));
  out.resize(static_cast<std::size_t>(e.uncompressedSize));
  if (e.method == zip::kStore) {
    std::memcpy(out.data(), raw.data(), raw.size());
  } else {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = ::inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return false;
  }
  return crcOf(out) == e.crc32;
}

// Deflates data at level 5 onto the end of out.
void deflate5(std::string_view data, std::string& out) {
  z_stream z{};
  deflateInit2(&z, 5, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::size_t at = out.size();
  out.resize(at + deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
  z.avail_out = static_cast<uInt>(out.size() - at);
  ::deflate(&z, Z_FINISH);
  out.resize(at + z.total_out);
  deflateEnd(&z);
}

// The SHA-256 of every core file present, as the fingerprint takes them.
bool fingerprint(const std::string& root, std::string& bytes) {
  std::string lines;
  for (const std::string_view name : engine::kCoreFiles) {
    const std::string path = joinPath(root, name);
    if (!fileInfo(path)) continue;
    if (!readInto(path, bytes)) return false;
    lines.append(name).append(":").append(digest(bytes)).append("\n");
  }
  return !digest(lines).empty();
}

// Counts "calibri" in any letter case: memchr to each c and C, then the
// rest of the word, with U+0130 (C4 B0) for an i.
std::int64_t countReferences(std::string_view text) {
  std::int64_t count = 0;
  const char* const end = text.data() + text.size();
  const char* lower = static_cast<const char*>(std::memchr(text.data(), 'c', text.size()));
  const char* upper = static_cast<const char*>(std::memchr(text.data(), 'C', text.size()));
  if (lower == nullptr) lower = end;
  if (upper == nullptr) upper = end;
  while (lower != end || upper != end) {
    const char* p = lower < upper ? lower : upper;
    const char* q = p + 1;
    bool match = true;
    for (const char letter : std::string_view("alibri")) {
      if (q < end && (*q | 0x20) == letter) {
        ++q;
      } else if (letter == 'i' && q + 1 < end && q[0] == '\xC4' && q[1] == '\xB0') {
        q += 2;
      } else {
        match = false;
        break;
      }
    }
    const char* from = match ? q : p + 1;
    count += match ? 1 : 0;
    const auto next = [&](const char* at, char letter) {
      if (at >= from) return at;
      const void* found = std::memchr(from, letter, static_cast<std::size_t>(end - from));
      return found == nullptr ? end : static_cast<const char*>(found);
    };
    lower = next(lower, 'c');
    upper = next(upper, 'C');
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string_view(argv[1]) != "apply" && std::string_view(argv[1]) != "restore")) {
    std::fputs("usage: ops_floor apply|restore FOLDER WORK\n", stderr);
    return 2;
  }
  const std::string mode = argv[1], root = cleanPath(argv[2]), work = cleanPath(argv[3]);
  const std::string backup = joinPath(work, "backup"), placed = joinPath(work, "templates");
  (void)makeDirs(backup);
  (void)makeDirs(placed);
  const auto start = std::chrono::steady_clock::now();
  // Reused from template to template.
  std::string bytes, copy, data, replaced, rewritten;
  if (!fingerprint(root, bytes)) return 1;
  const std::vector<std::string> templates = engine::templateFiles(root);

  if (mode == "restore") {
    for (const std::string& path : templates) {
      if (!readInto(path, bytes) || !readInto(path, copy)) return 1;
      (void)digest(bytes);
      (void)digest(copy);
      const std::string target = joinPath(placed, baseName(path));
      if (!writeSynced(target + ".tmp", copy) || !renameReplace(target + ".tmp", target)) return 1;
    }
  } else {
    std::int64_t found = 0;
    for (const std::string& path : templates) {
      if (!readInto(path, bytes)) return 1;
      zip::MemorySource source(bytes);
      Result<zip::Reader> reader = zip::Reader::open(source);
      if (!reader) return 1;
      for (const zip::Entry& e : reader.value().entries()) {
        if (!engine::isXmlEntry(e.name)) continue;
        if (!entryData(bytes, e, data)) return 1;
        found += countReferences(data);
      }
    }
    if (found == 0) return 1;
    Result<File> journal = createFile(joinPath(backup, "journal"));
    if (!journal) return 1;
    std::string manifest;
    for (const std::string& path : templates) {
      const std::string name = baseName(path);
      if (!readInto(path, bytes)) return 1;
      const std::string original = digest(bytes);
      if (!writeSynced(joinPath(backup, name), bytes)) return 1;
      zip::MemorySource source(bytes);
      Result<zip::Reader> reader = zip::Reader::open(source);
      if (!reader) return 1;
      rewritten.clear();
      for (const zip::Entry& e : reader.value().entries()) {
        if (!entryData(bytes, e, data)) return 1;
        const bool changed = engine::isXmlEntry(e.name) && engine::replaceCalibri(data, replaced);
        const std::string_view content = changed ? replaced : data;
        (void)crcOf(content);
        if (e.isDir()) continue;
        if (e.method == zip::kDeflate) {
          deflate5(content, rewritten);
        } else {
          rewritten.append(content);
        }
      }
      const std::string target = joinPath(placed, name);
      const std::string patched = digest(rewritten);
      if (!writeSynced(target + ".tmp", rewritten)) return 1;
      const std::string line = name + "\t" + original + "\t" + patched + "\n";
      if (!journal.value().write(line) || !journal.value().sync()) return 1;
      if (!renameReplace(target + ".tmp", target)) return 1;
      manifest += line;
    }
    const std::string manifestPath = joinPath(backup, "manifest.json");
    if (!writeSynced(manifestPath + ".tmp", manifest) || !renameReplace(manifestPath + ".tmp", manifestPath)) return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
