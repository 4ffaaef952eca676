/*
 * Gives a test its own folder and the file helpers that work in it. Failures are reported to the
 * test framework rather than thrown, so a caller goes on running after one.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>

#include "i18n/say.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter is shared by the whole process, so names differ even between objects made at the
  // same moment. If all attempts fail, path_ stays empty, which the destructor checks.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "fontmend_test_" + std::to_string(random()) + "_" +
                             std::to_string(stamp % 1000000) + "_" + std::to_string(counter++);
    const std::string candidate = joinPath(tempDir(), name);
    if (fileInfo(candidate)) continue;
    if (makeDirs(candidate)) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder under " << tempDir();
}

TempDir::~TempDir() {
  if (!path_.empty()) removeTree(path_);
}

std::string TempDir::operator/(std::string_view rel) const { return joinPath(path_, rel); }

// Children go before their folder. Results are ignored, so whatever cannot be removed is left
// without a test failure.
void removeTree(const std::string& path) {
  Result<FileInfo> info = fileInfo(path);
  if (!info) return;
  if (info.value().isDir) {
    if (Result<std::vector<DirEntry>> entries = listDir(path)) {
      for (const DirEntry& entry : entries.value()) removeTree(joinPath(path, entry.name));
    }
  }
  (void)removePath(path);
}

void writeFile(const std::string& path, std::string_view bytes) {
  Status made = makeDirs(dirName(path));
  // ASSERT returns from this function only; the caller continues.
  ASSERT_TRUE(made) << i18n::say(made.error());
  Status written = writeWholeFile(path, bytes);
  ASSERT_TRUE(written) << i18n::say(written.error());
}

std::string readFile(const std::string& path) {
  Result<std::string> content = readWholeFile(path, std::size_t{1} << 30);
  EXPECT_TRUE(content) << i18n::say(content.error());
  // After a failure the caller gets an empty string.
  return content ? content.value() : std::string();
}

}  // namespace fm::test
