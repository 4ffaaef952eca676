// Fuzz entry point for the ZIP reader and the reference scanner: any bytes
// must end in an archive's entries or one of the format errors, never a
// crash, a hang or unbounded memory; the count of references left alone by
// the rewrite must equal the count in the rewritten text. Built with libFuzzer by fuzz/run.sh, and
// as an ordinary program (fuzz/replay_main.cpp) that replays the corpus in tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/chain/fonts.h"
#include "zip/zip_reader.h"
#include "zip/zip_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fm;
  zip::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  Result<zip::Reader> reader = zip::Reader::open(source);
  if (!reader) return 0;
  for (const zip::Entry& entry : reader.value().entries()) {
    (void)zip::toDos(zip::carriedTime(entry.dosDate, entry.dosTime, entry.extra));
    Result<std::string> text = reader.value().read(entry);
    if (!text) continue;
    if (engine::isXmlEntry(entry.name)) {
      // The references the chain leaves alone are the count after it.
      const std::int64_t leftAlone =
          engine::referenceCount(text.value()) - engine::chainReplacementCount(text.value());
      if (leftAlone != engine::referenceCount(engine::replaceCalibri(text.value()))) std::abort();
    }
  }
  return 0;
}
