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
//   ... --threads N
//     with N of 2 or more, the work on N worker threads beside the main
//     thread, in one pass. Apply: the workers share the fingerprint's core
//     files; then they prepare templates ahead, in order and at most a few
//     beyond the first one not yet in place, each read once: its copy written
//     with its SHA-256 and flushed, every entry inflated and CRC-checked, the
//     references of its XML entries counted and replaced in the same pass,
//     Deflate at level 5, the rewrite written to its temporary file with its
//     SHA-256 and flushed; the main thread writes and flushes each journal
//     line and renames the rewrite into place, in template order, and writes
//     the manifest at the end. It proves nothing and holds no scan apart
//     from the rewrite: the least any Apply Fix on N threads must do. Restore: the
//     workers share the fingerprint, then take the digests and the flushed
//     temporary copies ahead; the main thread renames them in order. The
//     files written are the same as with one thread. N of 1 is the plain
//     form above.
//   ... --codec zlib|libdeflate
//     the codec of every inflate, Deflate and CRC-32: zlib (the default,
//     level 5: the yardstick) or libdeflate (whole buffers, its level 5, as
//     the tool's rewrite uses it for entries up to its bound).
// FOLDER is only read; everything is written under WORK. Prints the seconds
// taken.
#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/chain/fonts.h"
#include "engine/install/checks.h"
#include "engine/rewrite/templates.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "zip/zip_codec.h"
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

// The codec of the run: zlib unless --codec libdeflate.
bool useLibdeflate = false;

std::uint32_t crcOf(std::string_view data) {
  if (useLibdeflate) return libdeflate_crc32(0, data.data(), data.size());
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
                            zip::get16(local + zip::local::kNameLength) +
                            zip::get16(local + zip::local::kExtraLength);
  const std::string_view raw(archive.data() + start, static_cast<std::size_t>(e.compressedSize));
  out.resize(static_cast<std::size_t>(e.uncompressedSize));
  if (e.method == zip::kStore) {
    std::memcpy(out.data(), raw.data(), raw.size());
  } else if (useLibdeflate) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const libdeflate_result rc =
        libdeflate_deflate_decompress(d, raw.data(), raw.size(), out.data(), out.size(), nullptr);
    libdeflate_free_decompressor(d);
    if (rc != LIBDEFLATE_SUCCESS) return false;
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
  const std::size_t at = out.size();
  if (useLibdeflate) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(zip::kLibdeflateLevel);
    out.resize(at + libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(at +
               libdeflate_deflate_compress(c, data.data(), data.size(), out.data() + at, out.size() - at));
    libdeflate_free_compressor(c);
    return;
  }
  z_stream z{};
  deflateInit2(&z, 5, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

// A worker's buffers, reused from template to template.
struct Buffers {
  std::string bytes, copy, data, replaced, rewritten;
};

// Calls work(index, buffers) for every index below count on `threads`
// threads, each with buffers of its own, the indices taken in order; false
// as soon as one call returned false (the others then stop).
template <class Work>
bool forEachIndex(std::size_t count, int threads, Work work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      Buffers buffers;
      for (std::size_t i = next++; i < count && ok; i = next++) {
        if (!work(i, buffers)) ok = false;
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  return ok;
}

// The fingerprint's digest of core file `index` in its line, or an empty line
// for a file that is absent; false when it cannot be read.
bool coreLine(const std::string& root, std::size_t index, std::string& bytes, std::string& line) {
  const std::string_view name = engine::kCoreFiles[index];
  const std::string path = joinPath(root, name);
  if (!fileInfo(path)) return true;
  if (!readInto(path, bytes)) return false;
  line.append(name).append(":").append(digest(bytes)).append("\n");
  return true;
}

// The fingerprint over the lines of the core files, in their order.
bool fingerprintOf(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line;
  return !digest(all).empty();
}

// The templates handed to the workers in order, never more than `ahead`
// beyond the first one the main thread has not put in place; each worker's
// outcome (a journal line, or a failure) waits in its template's slot until
// the main thread takes it.
class Pipeline {
 public:
  Pipeline(std::size_t count, std::size_t ahead) : slots_(count), ahead_(ahead) {}

  // The next template for a worker, waiting while the look-ahead is full;
  // nothing once every template is taken or anything failed.
  std::optional<std::size_t> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || next_ >= slots_.size() || next_ < placed_ + ahead_; });
    if (failed_ || next_ >= slots_.size()) return std::nullopt;
    return next_++;
  }

  // A worker's outcome for template i: its journal line, or nothing when it failed.
  void finish(std::size_t i, std::optional<std::string> line) {
    std::lock_guard lock(mutex_);
    slots_[i].done = true;
    if (line) {
      slots_[i].line = std::move(*line);
    } else {
      failed_ = true;
    }
    changed_.notify_all();
  }

  // Template i's journal line once its worker is done; nothing when
  // anything failed.
  std::optional<std::string> await(std::size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || slots_[i].done; });
    if (failed_) return std::nullopt;
    return std::move(slots_[i].line);
  }

  // Template i is in place: the workers may go one further.
  void placed(std::size_t i) {
    std::lock_guard lock(mutex_);
    placed_ = i + 1;
    changed_.notify_all();
  }

  // The main thread failed: the workers stop taking templates.
  void fail() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }

 private:
  struct Slot {
    bool done = false;
    std::string line;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t ahead_;
  std::size_t next_ = 0;
  std::size_t placed_ = 0;
  bool failed_ = false;
};

// Runs prepare(path, buffers) -> optional journal line on `threads` workers
// through a pipeline over the templates, and place(index, line) -> bool on
// the calling thread, in template order. False when any call failed.
template <class Prepare, class Place>
bool pipelined(const std::vector<std::string>& templates, int threads, Prepare prepare, Place place) {
  // Two templates ahead per worker, as the tool takes them: enough to keep
  // every worker busy while the main thread waits for a flush, few enough to
  // keep the temporary files few.
  Pipeline pipeline(templates.size(), 2 * static_cast<std::size_t>(threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      Buffers buffers;
      while (const std::optional<std::size_t> i = pipeline.take()) {
        pipeline.finish(*i, prepare(templates[*i], buffers));
      }
    });
  }
  bool ok = true;
  for (std::size_t i = 0; i < templates.size() && ok; ++i) {
    const std::optional<std::string> line = pipeline.await(i);
    ok = line && place(i, *line);
    if (ok) {
      pipeline.placed(i);
    } else {
      pipeline.fail();
    }
  }
  for (std::thread& thread : pool) thread.join();
  return ok;
}

// One template's rewrite on a worker, in one pass: the copy written with its
// SHA-256 and flushed, every entry inflated and checked, the references of
// the XML entries counted into found, the replacement chain, Deflate at level
// 5, the rewrite written to its temporary file with its SHA-256 and flushed.
// Gives the journal line.
std::optional<std::string> prepareRewrite(const std::string& path, const std::string& backup,
                                          const std::string& placed, Buffers& b,
                                          std::atomic<std::int64_t>& found) {
  const std::string name = baseName(path);
  if (!readInto(path, b.bytes)) return std::nullopt;
  const std::string original = digest(b.bytes);
  if (!writeSynced(joinPath(backup, name), b.bytes)) return std::nullopt;
  zip::MemorySource source(b.bytes);
  Result<zip::Reader> reader = zip::Reader::open(source);
  if (!reader) return std::nullopt;
  b.rewritten.clear();
  for (const zip::Entry& e : reader.value().entries()) {
    if (!entryData(b.bytes, e, b.data)) return std::nullopt;
    const bool xml = engine::isXmlEntry(e.name);
    if (xml) found += countReferences(b.data);
    const bool changed = xml && engine::replaceCalibri(b.data, b.replaced);
    const std::string_view content = changed ? b.replaced : b.data;
    (void)crcOf(content);
    if (e.isDir()) continue;
    if (e.method == zip::kDeflate) {
      deflate5(content, b.rewritten);
    } else {
      b.rewritten.append(content);
    }
  }
  const std::string patched = digest(b.rewritten);
  if (!writeSynced(joinPath(placed, name) + ".tmp", b.rewritten)) return std::nullopt;
  return name + "\t" + original + "\t" + patched + "\n";
}

// One template's part of Restore on a worker: both digests, and the copy
// written to its temporary file and flushed. Gives an empty line.
std::optional<std::string> prepareCopy(const std::string& path, const std::string& placed, Buffers& b) {
  if (!readInto(path, b.bytes) || !readInto(path, b.copy)) return std::nullopt;
  (void)digest(b.bytes);
  (void)digest(b.copy);
  if (!writeSynced(joinPath(placed, baseName(path)) + ".tmp", b.copy)) return std::nullopt;
  return std::string();
}

// The work of main on `threads` workers beside the calling thread, as the
// top of this file says; prints the seconds taken, or gives 1 on a failure.
int threaded(const std::string& mode, const std::string& root, const std::string& backup,
             const std::string& placed, int threads) {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t cores = engine::kCoreFiles.size();
  std::vector<std::string> lines(cores);
  const std::vector<std::string> templates = engine::templateFiles(root);
  const auto target = [&](std::size_t i) { return joinPath(placed, baseName(templates[i])); };

  if (mode == "restore") {
    const bool ok = forEachIndex(
        cores, threads, [&](std::size_t i, Buffers& b) { return coreLine(root, i, b.bytes, lines[i]); });
    if (!ok || !fingerprintOf(lines)) return 1;
    const bool done = pipelined(
        templates, threads, [&](const std::string& path, Buffers& b) { return prepareCopy(path, placed, b); },
        [&](std::size_t i, const std::string&) { return renameReplace(target(i) + ".tmp", target(i)).ok(); });
    if (!done) return 1;
  } else {
    const bool ok = forEachIndex(
        cores, threads, [&](std::size_t i, Buffers& b) { return coreLine(root, i, b.bytes, lines[i]); });
    if (!ok || !fingerprintOf(lines)) return 1;
    std::atomic<std::int64_t> found{0};
    Result<File> journal = createFile(joinPath(backup, "journal"));
    if (!journal) return 1;
    std::string manifest;
    const bool done = pipelined(
        templates, threads,
        [&](const std::string& path, Buffers& b) { return prepareRewrite(path, backup, placed, b, found); },
        [&](std::size_t i, const std::string& line) {
          if (!journal.value().write(line) || !journal.value().sync()) return false;
          if (!renameReplace(target(i) + ".tmp", target(i))) return false;
          manifest += line;
          return true;
        });
    if (!done || found == 0) return 1;
    const std::string manifestPath = joinPath(backup, "manifest.json");
    if (!writeSynced(manifestPath + ".tmp", manifest) || !renameReplace(manifestPath + ".tmp", manifestPath))
      return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  bool usable = argc >= 4 && argc % 2 == 0;
  for (int i = 4; usable && i + 1 < argc; i += 2) {
    const std::string_view option = argv[i], value = argv[i + 1];
    if (option == "--threads") {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), threads);
      usable = ec == std::errc() && end == value.data() + value.size() && threads >= 1;
    } else if (option == "--codec") {
      usable = value == "zlib" || value == "libdeflate";
      useLibdeflate = value == "libdeflate";
    } else {
      usable = false;
    }
  }
  if (!usable || (std::string_view(argv[1]) != "apply" && std::string_view(argv[1]) != "restore")) {
    std::fputs("usage: ops_floor apply|restore FOLDER WORK [--threads N] [--codec zlib|libdeflate]\n",
               stderr);
    return 2;
  }
  const std::string mode = argv[1], root = cleanPath(argv[2]), work = cleanPath(argv[3]);
  const std::string backup = joinPath(work, "backup"), placed = joinPath(work, "templates");
  (void)makeDirs(backup);
  (void)makeDirs(placed);
  if (threads > 1) return threaded(mode, root, backup, placed, threads);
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
    if (!writeSynced(manifestPath + ".tmp", manifest) || !renameReplace(manifestPath + ".tmp", manifestPath))
      return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
