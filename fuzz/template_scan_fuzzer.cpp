// Fuzz entry point for one template, end to end through files: any bytes as
// a .tpf must be scanned and rewritten or refused with an error, never a
// crash, a hang or unbounded memory; a rewrite that succeeds must open as an
// archive with the same entries in the same order, and scan again, finding
// exactly the references the scan before said it would leave alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rewrite/templates.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "zip/zip_reader.h"

namespace {

std::vector<std::string> entryNames(const std::string& path) {
  std::vector<std::string> names;
  fm::Result<fm::zip::FileSource> file = fm::zip::FileSource::open(path);
  if (!file) return {"<cannot open>"};
  fm::Result<fm::zip::Reader> reader = fm::zip::Reader::open(file.value());
  if (!reader) return {"<not an archive>"};
  for (const fm::zip::Entry& entry : reader.value().entries()) names.push_back(entry.name);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fm;
  static const std::string folder = [] {
    const std::string dir = joinPath(tempDir(), "fontmend_fuzz_" + std::to_string(processId()));
    (void)makeDirs(dir);
    return dir;
  }();
  const std::string input = joinPath(folder, "Report.tpf");
  const std::string output = joinPath(folder, "Report.tpf.halvoran_tmp");
  if (!writeWholeFile(input, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
  const Result<std::int64_t> count = engine::countProblemFonts(input);
  const Result<engine::ReferenceTally> tally = engine::tallyProblemFonts(input);
  // The tally reads the template whole, the count its XML entries only: a
  // tally means the same count, and the rewrite, which reads every entry
  // too, never succeeds where the tally failed.
  if (tally && (!count || count.value() != tally.value().references)) std::abort();
  std::string digest;
  if (engine::patchTemplate(input, output, &digest)) {
    if (!tally) std::abort();
    if (entryNames(output) != entryNames(input)) std::abort();
    const Result<std::int64_t> again = engine::countProblemFonts(output);
    if (!again) std::abort();
    // What the scan said the rewrite would leave alone is what it left.
    if (tally && again.value() != tally.value().leftAlone) std::abort();
    (void)removePath(output);
  } else if (fileInfo(output)) {
    std::abort();  // a failed rewrite leaves no output
  }
  return 0;
}
