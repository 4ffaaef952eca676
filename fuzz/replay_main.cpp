// Replays fuzz inputs through LLVMFuzzerTestOneInput without libFuzzer:
// every file named on the command line, or every file in a named folder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replay(const std::string& path) {
  fm::Result<std::string> bytes = fm::readWholeFile(path, std::size_t{64} << 20);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.value().data()), bytes.value().size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0, failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = fm::cleanPath(argv[i]);
    fm::Result<fm::FileInfo> info = fm::fileInfo(path);
    if (info && info.value().isDir) {
      fm::Result<std::vector<fm::DirEntry>> entries = fm::listDir(path);
      if (!entries) return 1;
      for (const fm::DirEntry& entry : entries.value()) {
        if (entry.isDir) continue;
        failed += replay(fm::joinPath(path, entry.name));
        ++inputs;
      }
    } else {
      failed += replay(path);
      ++inputs;
    }
  }
  std::printf("replayed %d inputs\n", inputs);
  return failed == 0 ? 0 : 1;
}
