// Replays fuzz inputs through LLVMFuzzerTestOneInput without libFuzzer:
// every file named on the command line, or every file in a named folder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replay(const std::string& path) {
  fm::Result<std::string> bytes = fm::readWholeFile(path, std::size_t{64} << 20);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", fm::i18n::say(bytes.error()).c_str());
    return 1;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.value().data()), bytes.value().size());
  return 0;
}

constexpr const char* kUsage = "usage: REPLAY INPUT_FILE_OR_FOLDER...\n";

}  // namespace

int main(int argc, char** argv) {
  // Every argument is an input: an option (libFuzzer's included) is refused
  // rather than read as a file name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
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
