// Benchmark of patchTemplate on one large template (figures, not a test).
//   patch_bench make TEMPLATE MB      writes a template of about MB megabytes
//                                     of XML and binary entries
//   patch_bench patch TEMPLATE OUTPUT times patchTemplate
//   patch_bench prove TEMPLATE OUTPUT times proveRewrite of the rewrite
//                                     OUTPUT against TEMPLATE
//   patch_bench floor TEMPLATE        times zlib alone: inflate every entry and
//                                     deflate it again at level 5
//   patch_bench levels TEMPLATE...    the Deflate entries of the templates
//                                     deflated again at zlib's level 5 and at
//                                     each of libdeflate's levels 1 to 12: the
//                                     total compressed size and the time
// Each timing line gives seconds, MB/s of uncompressed data and peak memory.
#include <libdeflate.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "engine/proof/rewrite_proof.h"
#include "engine/rewrite/templates.h"
#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// The kernel reports the high-water mark of resident memory for the whole life of the process, in
// KiB on Linux. It never falls, so a figure printed after a timed step also covers the setup
// before it.
long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The rate is based on uncompressed bytes, so runs whose output compresses differently stay
// comparable. It counts in decimal megabytes while memory is in binary MiB: 200,000,000 bytes in
// 0.5 s print as 400.0 MB/s, and a peak of 51,200 KiB prints as 50.0 MiB.
void report(const char* what, double seconds, std::uint64_t bytes) {
  std::printf("%s: %.3f s, %.1f MB/s uncompressed, peak memory %.1f MiB\n", what, seconds,
              static_cast<double>(bytes) / 1e6 / seconds, static_cast<double>(peakKiB()) / 1024.0);
}

// Builds the entries and the finished archive in memory before the single write, so a large size
// needs memory to match. The fixed seed lets repeated runs of one build work on the same contents.
// Whole entries are added until the target is reached, so the total usually ends a little above
// it; a size of 0 adds no entries.
int make(const std::string& path, int megabytes) {
  std::mt19937 random(42);
  fm::test::ZipSpec archive;
  std::uint64_t total = 0;
  // The shift counts in MiB, whereas the summary below divides by 1e6: an argument of 3 asks for
  // at least 3,145,728 bytes, which alone would show as 3.1 MB.
  const std::uint64_t target = static_cast<std::uint64_t>(megabytes) << 20;
  for (int i = 0; total < target; ++i) {
    fm::test::ZipEntrySpec e;
    // Entries 3, 7, 11 and so on are binary, giving three XML entries to each binary one.
    if (i % 4 == 3) {
      e.name = "images/pic" + std::to_string(i) + ".bin";
      e.data.resize(1u << 20);
      // The mask leaves 64 possible byte values, about 6 bits of information in each 8, so Deflate
      // can save roughly a quarter but finds few repeats.
      for (char& c : e.data) c = static_cast<char>(random() & 0x3F);  // compressible noise
      e.method = 8;
    } else {
      e.name = "layout" + std::to_string(i) + ".xml";
      std::string row;
      // Every third row names Calibri, beginning with row 0, which makes 13,334 of the 40,000 rows
      // in each XML entry.
      for (int r = 0; r < 40000; ++r) {
        row += "<cell row=\"" + std::to_string(r) + "\" font=\"" + (r % 3 == 0 ? "Calibri" : "Arial") +
               "\" size=\"" + std::to_string(9 + random() % 4) + "\">value " + std::to_string(random()) +
               "</cell>\n";
      }
      e.data = std::move(row);
    }
    // The size has to be added before the next line moves the entry, and its data with it, into
    // the archive.
    total += e.data.size();
    archive.entries.push_back(std::move(e));
  }
  fm::Status written = fm::writeWholeFile(fm::cleanPath(path), fm::test::buildZip(archive));
  if (!written) {
    std::fprintf(stderr, "%s\n", fm::i18n::say(written.error()).c_str());
    return 1;
  }
  std::printf("template: %zu entries, %.1f MB uncompressed\n", archive.entries.size(),
              static_cast<double>(total) / 1e6);
  return 0;
}

// Adds up the sizes recorded in the entries without inflating anything, so it is cheap even on a
// large template.
std::uint64_t uncompressedBytes(const std::string& path) {
  fm::Result<fm::zip::FileSource> source = fm::zip::FileSource::open(path);
  fm::Result<fm::zip::Reader> reader = fm::zip::Reader::open(source.value());
  std::uint64_t total = 0;
  for (const fm::zip::Entry& e : reader.value().entries()) total += e.uncompressedSize;
  return total;
}

// The size is taken before the clock starts, which keeps that extra opening of the template out of
// the time. A failed rewrite prints its error and gives 1, with no timing line.
int patch(const std::string& in, const std::string& out) {
  const std::uint64_t bytes = uncompressedBytes(fm::cleanPath(in));
  const auto start = Clock::now();
  fm::Result<std::int64_t> handled = fm::engine::patchTemplate(fm::cleanPath(in), fm::cleanPath(out));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!handled) {
    std::fprintf(stderr, "%s\n", fm::i18n::say(handled.error()).c_str());
    return 1;
  }
  report("patchTemplate", seconds, bytes);
  return 0;
}

// Here the second path is read, not written: it must already hold a rewrite, such as one made by
// the patch mode. The rate counts only the uncompressed bytes of the original template.
int prove(const std::string& in, const std::string& out) {
  const std::uint64_t bytes = uncompressedBytes(fm::cleanPath(in));
  const auto start = Clock::now();
  fm::Result<fm::engine::ProofOutcome> proof =
      fm::engine::proveRewrite(fm::cleanPath(in), fm::cleanPath(out));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!proof || !proof.value().proven()) {
    // Two outcomes end here: the proof could not be carried out, or it ran and found a difference.
    // The order of the test matters, because the difference may be read only when the proof itself
    // has a value.
    std::fprintf(
        stderr, "%s\n",
        fm::i18n::say(!proof ? fm::Message(proof.error()) : fm::engine::said(*proof.value().difference))
            .c_str());
    return 1;
  }
  report("proveRewrite", seconds, bytes);
  return 0;
}

int floor(const std::string& in) {
  const std::string path = fm::cleanPath(in);
  fm::Result<fm::zip::FileSource> source = fm::zip::FileSource::open(path);
  fm::Result<fm::zip::Reader> reader = fm::zip::Reader::open(source.value());
  // The compressed bytes, read before the clock starts.
  std::vector<std::string> compressed;
  std::uint64_t bytes = 0;
  for (const fm::zip::Entry& e : reader.value().entries()) {
    std::string data(static_cast<std::size_t>(e.compressedSize), '\0');
    char local[30];
    (void)source.value().readAt(e.localOffset, local);
    // The data follows the 30 fixed bytes of the local header, the name and the extra field, whose
    // lengths are little-endian at offsets 26 and 28. The local header is consulted because its
    // extra field may differ in length from the one in the central directory. For a name of 11
    // bytes and no extra field, the data starts 41 bytes after the header's offset. The casts to
    // unsigned char keep bytes of 0x80 and above from turning negative.
    const std::uint64_t body =
        e.localOffset + 30 +
        (static_cast<unsigned char>(local[26]) | static_cast<unsigned char>(local[27]) << 8) +
        (static_cast<unsigned char>(local[28]) | static_cast<unsigned char>(local[29]) << 8);
    (void)source.value().readAt(body, data);
    compressed.push_back(std::move(data));
    bytes += e.uncompressedSize;
  }
  const auto start = Clock::now();
  std::string inflated, deflated;
  for (std::size_t i = 0; i < compressed.size(); ++i) {
    inflated.resize(static_cast<std::size_t>(reader.value().entries()[i].uncompressedSize));
    z_stream z{};
    // Negative window bits select raw Deflate, the form ZIP entries hold, without zlib's header
    // and checksum.
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(compressed[i].data());
    z.avail_in = static_cast<uInt>(compressed[i].size());
    z.next_out = reinterpret_cast<Bytef*>(inflated.data());
    z.avail_out = static_cast<uInt>(inflated.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    z_stream d{};
    deflateInit2(&d, 5, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after deflateInit2. With that
    // much room, one call with Z_FINISH completes the stream.
    deflated.resize(deflateBound(&d, inflated.size()));
    d.next_in = reinterpret_cast<Bytef*>(inflated.data());
    d.avail_in = static_cast<uInt>(inflated.size());
    d.next_out = reinterpret_cast<Bytef*>(deflated.data());
    d.avail_out = static_cast<uInt>(deflated.size());
    deflate(&d, Z_FINISH);
    deflateEnd(&d);
  }
  report("zlib floor", std::chrono::duration<double>(Clock::now() - start).count(), bytes);
  return 0;
}

// Every Deflate entry of the templates, deflated again by zlib at level 5
// and by libdeflate at each of its levels: total size and time (wall clock
// and CPU), one line each.
int levels(int count, char** paths) {
  // All contents are inflated and kept before any clock starts, so that reading and inflating stay
  // out of the figures and each codec and level gets the same input.
  std::vector<std::string> contents;
  std::uint64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    fm::Result<fm::zip::FileSource> source = fm::zip::FileSource::open(fm::cleanPath(paths[i]));
    if (!source) {
      std::fprintf(stderr, "%s\n", fm::i18n::say(source.error()).c_str());
      return 1;
    }
    fm::Result<fm::zip::Reader> reader = fm::zip::Reader::open(source.value());
    if (!reader) {
      std::fprintf(stderr, "%s: %s\n", paths[i], fm::i18n::say(reader.error()).c_str());
      return 1;
    }
    for (const fm::zip::Entry& e : reader.value().entries()) {
      if (e.isDir() || e.method != 8) continue;
      fm::Result<std::string> data = reader.value().read(e);
      if (!data) {
        std::fprintf(stderr, "%s: %s\n", paths[i], fm::i18n::say(data.error()).c_str());
        return 1;
      }
      bytes += data.value().size();
      contents.push_back(std::move(data).value());
    }
  }
  std::printf("%zu Deflate entries, %.1f MB uncompressed\n", contents.size(),
              static_cast<double>(bytes) / 1e6);
  // A size of 25,000,000 from 100,000,000 bytes shows as 25.00%. The MB/s figure follows
  // wall-clock time, not CPU time.
  const auto line = [&](const char* codec, int level, std::uint64_t size, double seconds, double cpu) {
    std::printf("%-10s level %2d: %12llu bytes (%.2f%% of the data), %.3f s, CPU %.3f s, %.1f MB/s\n", codec,
                level, static_cast<unsigned long long>(size),
                100.0 * static_cast<double>(size) / static_cast<double>(bytes), seconds, cpu,
                static_cast<double>(bytes) / 1e6 / seconds);
  };
  std::string out;
  {
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    std::uint64_t size = 0;
    for (const std::string& data : contents) {
      z_stream d{};
      deflateInit2(&d, 5, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      out.resize(deflateBound(&d, data.size()));
      d.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      d.avail_in = static_cast<uInt>(data.size());
      d.next_out = reinterpret_cast<Bytef*>(out.data());
      d.avail_out = static_cast<uInt>(out.size());
      deflate(&d, Z_FINISH);
      // The buffer keeps the size of the bound, so the compressed size comes from the stream's own
      // count.
      size += d.total_out;
      deflateEnd(&d);
    }
    line("zlib", 5, size, std::chrono::duration<double>(Clock::now() - start).count(),
         static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
  }
  for (int level = 1; level <= 12; ++level) {
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    std::uint64_t size = 0;
    for (const std::string& data : contents) {
      // A compressor is allocated for each entry inside the timed loop, just as the zlib pass sets
      // up a stream for each entry, so both codecs pay their setup cost in the figures.
      libdeflate_compressor* c = libdeflate_alloc_compressor(level);
      out.resize(libdeflate_deflate_compress_bound(c, data.size()));
      size += libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
      libdeflate_free_compressor(c);
    }
    line("libdeflate", level, size, std::chrono::duration<double>(Clock::now() - start).count(),
         static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
  }
  return 0;
}

}  // namespace

// The argument count must fit the mode exactly, except that levels takes one or more templates:
// with two paths argc is 4, and 2 is passed on as their number. Status 2 means wrong usage, while
// 1 comes from a mode that failed.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make") == 0) return make(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "patch") == 0) return patch(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "prove") == 0) return prove(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "floor") == 0) return floor(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "levels") == 0) return levels(argc - 2, argv + 2);
  std::fputs(
      "usage: patch_bench make TEMPLATE MB | patch TEMPLATE OUTPUT | prove TEMPLATE OUTPUT | floor TEMPLATE "
      "| "
      "levels TEMPLATE...\n",
      stderr);
  return 2;
}
