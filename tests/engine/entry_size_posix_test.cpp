// The memory a rewrite takes for a large entry, from the kernel's count of
// the process's resident pages (/proc/self/status, whose peak is reset
// through /proc/self/clear_refs). A 32-bit program has 4 GiB of address
// space at most (2 GiB on Windows), so an entry of the reader's cap must
// cost about its own size, not two or three times that.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "engine/templates.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_reader.h"

namespace fm::engine {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// A field of /proc/self/status in KiB (VmRSS, VmHWM), or -1.
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream value(line.substr(field.size() + 1));
      long kib = -1;
      value >> kib;
      return kib;
    }
  }
  return -1;
}

// The resident peak starts again from the present size.
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

TEST(EntrySizePosix, RewritingAnEntryAtTheCapTakesAboutItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's shadow memory grows with every byte the rewrite touches";
#endif
  // The cap of a 32-bit program; in a 64-bit one the same size shows the same.
  const std::uint64_t size = std::min<std::uint64_t>(zip::kMaxEntrySize, 256 * kMiB);
  const std::string chunk(kMiB, '\0');
  test::ZipEntrySpec photo = test::zipEntry("photo.bmp", "");
  photo.rawData = test::deflateRepeated(chunk, size / kMiB, "");
  photo.crc = test::crc32Repeated(chunk, size / kMiB, "");
  photo.uncompressedSize = size;
  test::ZipSpec archive;
  archive.entries = {test::zipEntry("layout.xml", "<font>Calibri</font>"), photo};
  test::TempDir dir;
  test::writeFile(dir / "big.tpf", test::buildZip(archive));

  ASSERT_TRUE(resetPeak()) << "cannot reset the resident peak";
  const long before = statusKiB("VmRSS");
  ASSERT_GT(before, 0);
  // A thread of its own: its entry buffers start empty and go with it.
  Result<std::int64_t> handled = Error("not run");
  std::thread([&] { handled = patchTemplate(dir / "big.tpf", dir / "out.tpf"); }).join();
  ASSERT_TRUE(handled) << handled.error().message();
  EXPECT_EQ(handled.value(), 1);
  const long peak = statusKiB("VmHWM");
  const double entries = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(size);
  RecordProperty("peak_in_entries", std::to_string(entries));
  EXPECT_GT(entries, 0.9);  // the entry was held: the measure works
  EXPECT_LT(entries, 1.25) << "peak " << peak << " KiB, " << before << " KiB before";
}

}  // namespace
}  // namespace fm::engine
