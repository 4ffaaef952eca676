// The memory a rewrite takes for a large entry, from the kernel's count of
// the process's resident pages (/proc/self/status, whose peak is reset
// through /proc/self/clear_refs). A 32-bit program has 4 GiB of address
// space at most (2 GiB on Windows), so an entry of the reader's cap must
// cost about its own size, not two or three times that.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/operations/operations.h"
#include "engine/rewrite/templates.h"
#include "engine/work/parallel.h"
#include "i18n/say.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"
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

// A template holding a layout that names Calibri and an image of size
// bytes (zeros, deflated).
std::string largeTemplate(std::uint64_t size) {
  const std::string chunk(kMiB, '\0');
  test::ZipEntrySpec photo = test::zipEntry("photo.bmp", "");
  photo.rawData = test::deflateRepeated(chunk, size / kMiB, "");
  photo.crc = test::crc32Repeated(chunk, size / kMiB, "");
  photo.uncompressedSize = size;
  test::ZipSpec archive;
  archive.entries = {test::zipEntry("layout.xml", "<font>Calibri</font>"), photo};
  return test::buildZip(archive);
}

// The resident peak while something ran, over what was resident before, in
// KiB and in entries of a size.
struct Peak {
  long before = 0;
  long peak = 0;
  double entries = 0;
};

void measurePeak(std::uint64_t size, const std::function<void()>& run, Peak& out) {
  ASSERT_TRUE(resetPeak()) << "cannot reset the resident peak";
  out.before = statusKiB("VmRSS");
  ASSERT_GT(out.before, 0);
  run();
  out.peak = statusKiB("VmHWM");
  out.entries = static_cast<double>(out.peak - out.before) * 1024.0 / static_cast<double>(size);
}

TEST(EntrySizePosix, RewritingAnEntryAtTheCapTakesAboutItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's shadow memory grows with every byte the rewrite touches";
#endif
  // The cap of a 32-bit program; in a 64-bit one the same size shows the same.
  const std::uint64_t size = std::min<std::uint64_t>(kMaxEntrySize, 256 * kMiB);
  test::TempDir dir;
  test::writeFile(dir / "big.tpf", largeTemplate(size));

  // A thread of its own: its entry buffers start empty and go with it.
  Result<std::int64_t> handled = Error::detail("not run");
  Peak peak;
  ASSERT_NO_FATAL_FAILURE(measurePeak(
      size, [&] { std::thread([&] { handled = patchTemplate(dir / "big.tpf", dir / "out.tpf"); }).join(); },
      peak));
  ASSERT_TRUE(handled) << i18n::say(handled.error());
  EXPECT_EQ(handled.value(), 1);
  RecordProperty("peak_in_entries", std::to_string(peak.entries));
  EXPECT_GT(peak.entries, 0.9);  // the entry was held: the measure works
  EXPECT_LT(peak.entries, 1.25) << "peak " << peak.peak << " KiB, " << peak.before << " KiB before";
}

TEST(EntrySizePosix, ThreadsSharingAMemoryBudgetHoldOneLargeEntryAtATime) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's shadow memory grows with every byte the rewrite touches";
#endif
  const std::uint64_t size = 128 * kMiB;
  test::TempDir dir;
  test::writeFile(dir / "a.tpf", largeTemplate(size));
  test::writeFile(dir / "b.tpf", largeTemplate(size));
  // Room for one entry and a half: the second thread waits for the first.
  MemoryBudget budget(size + size / 2);
  Result<std::int64_t> a = Error::detail("not run"), b = Error::detail("not run");
  Peak peak;
  ASSERT_NO_FATAL_FAILURE(measurePeak(
      size,
      [&] {
        std::thread first([&] { a = patchTemplate(dir / "a.tpf", dir / "a.out", nullptr, &budget); });
        std::thread second([&] { b = patchTemplate(dir / "b.tpf", dir / "b.out", nullptr, &budget); });
        first.join();
        second.join();
      },
      peak));
  ASSERT_TRUE(a) << i18n::say(a.error());
  ASSERT_TRUE(b) << i18n::say(b.error());
  RecordProperty("peak_in_entries", std::to_string(peak.entries));
  EXPECT_GT(peak.entries, 0.9);
  EXPECT_LT(peak.entries, 1.5) << "both entries were held at once";
  EXPECT_EQ(budget.held(), 0u);
}

TEST(EntrySizePosix, ApplyFixOnTwoThreadsRewritesTwoEntriesNearTheCap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's shadow memory grows with every byte the rewrite touches";
#endif
  // Near the cap of a 32-bit program, where two such entries at once would
  // take half of what Windows gives a 32-bit process: there the default
  // budget lets one thread hold one at a time.
  const std::uint64_t size = std::min<std::uint64_t>(kMaxEntrySize, 256 * kMiB) - kMiB;
  const test::ThreadScope twoThreads(2);
  test::Install install;
  install.addTemplateBytes("a.tpf", largeTemplate(size));
  install.addTemplateBytes("b.tpf", largeTemplate(size));
  Result<Message> report = Error::detail("not run");
  // On a thread of its own, whose buffers go with it, as in a real run the
  // operation's threads do.
  Peak peak;
  ASSERT_NO_FATAL_FAILURE(measurePeak(
      size, [&] { std::thread([&] { report = applyFontmend(); }).join(); }, peak));
  ASSERT_TRUE(report) << i18n::say(report.error());
  RecordProperty("peak_in_entries", std::to_string(peak.entries));
  if (sizeof(void*) == 4) {
    EXPECT_LT(peak.entries, 1.5) << "both entries were held at once";
  }
}

}  // namespace
}  // namespace fm::engine
