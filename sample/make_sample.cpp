// Writes a sample PC LIS main folder, deterministic from a seed: the seven
// core files and report templates that are ZIP archives with XML layout
// entries (some naming Calibri and Calibri Light in mixed letter case, some
// none), image entries, stored and deflated entries and folder entries.
//   make_sample FOLDER [--templates N] [--kb SIZE] [--seed S]
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/install/checks.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "sample/write_or_exit.h"
#include "tests/support/zip_builder.h"

namespace {

using fm::test::ZipEntrySpec;

// layout relies on this order: indexes 0 to 4 are spellings of Calibri, 5 to 8 are other fonts. A
// font added or moved means changing the 9, 5 and 4 there.
const char* const kFonts[] = {"Calibri", "Calibri Light",   "calibri", "CALIBRI", "calibri light",
                              "Arial",   "Times New Roman", "SimSun",  "PMingLiU"};

std::string layout(std::mt19937& random, int rows, bool withCalibri) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report>\n";
  for (int r = 0; r < rows; ++r) {
    // Without Calibri the index falls within 5 to 8. With it the draw covers the whole list, so
    // single rows may still name another font.
    const char* font = withCalibri ? kFonts[random() % 9] : kFonts[5 + random() % 4];
    xml += "  <cell row=\"" + std::to_string(r) + "\" font=\"" + font + "\" size=\"" +
           std::to_string(9 + random() % 6) + "\">\xE6\xAA\xA2\xE9\xA9\x97 " +
           std::to_string(random() % 1000) + "</cell>\n";
  }
  return xml + "</report>\n";
}

std::string image(std::mt19937& random, std::size_t size) {
  // The PNG signature counts towards size, and a size of 8 or less gives just these 8 bytes. What
  // follows is filler, not a decodable picture.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  while (bytes.size() < size) bytes += static_cast<char>(random() & 0x1F);
  return bytes;
}

constexpr const char* kUsage =
    "usage: make_sample FOLDER [--templates N] [--kb SIZE] [--seed S]\n"
    "  writes a sample PC LIS main folder into FOLDER: the core files and N report\n"
    "  templates (default 12) of about SIZE KiB each (default 64), the same bytes\n"
    "  for the same seed S (default 1)\n";

int usageError(const std::string& problem) {
  std::fprintf(stderr, "make_sample: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// A whole decimal number within [low, high].
bool parseNumber(const std::string& text, unsigned long low, unsigned long high, unsigned long& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // from_chars stops at the first character that is no digit, so 12x fails on ptr == end. out
  // already holds the parsed number when the range check refuses it, so a caller must not use it
  // after false.
  return !text.empty() && ec == std::errc() && ptr == end && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  std::string target;
  unsigned long templates = 12, kb = 64, seed = 1;
  // Ties each numeric option to its limits and its variable, so the loop below reads them alike.
  // The --seed limit is the largest 32-bit value.
  const struct {
    const char* name;
    unsigned long low, high;
    unsigned long* value;
  } numbers[] = {
      {"--templates", 0, 9999, &templates}, {"--kb", 1, 1ul << 20, &kb}, {"--seed", 0, 0xFFFFFFFF, &seed}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    bool known = false;
    for (const auto& n : numbers) {
      if (arg != n.name) continue;
      known = true;
      if (i + 1 >= argc) return usageError(arg + " needs a value");
      // Steps past the value, so that the outer loop does not take it for FOLDER. With a repeated
      // option the last value stands.
      const std::string value = argv[++i];
      if (!parseNumber(value, n.low, n.high, *n.value)) {
        return usageError(arg + " takes a whole number from " + std::to_string(n.low) + " to " +
                          std::to_string(n.high) + ", not '" + value + "'");
      }
    }
    if (known) continue;
    if (arg.size() > 1 && arg[0] == '-') return usageError("unknown option '" + arg + "'");
    if (!target.empty()) return usageError("more than one FOLDER: '" + target + "' and '" + arg + "'");
    target = arg;
  }
  if (target.empty()) return usageError("missing FOLDER");
  const std::string root = fm::cleanPath(target);
  // One generator feeds the files in turn, so an extra draw or a changed order alters the bytes of
  // what comes after it for the same seed.
  std::mt19937 random(seed);
  const auto write = fm::sample::writeOrExit;
  for (const std::string_view name : fm::engine::kCoreFiles) {
    write(fm::joinPath(root, name), "MZ" + image(random, 4096 + random() % 4096));
  }
  for (unsigned long t = 0; t < templates; ++t) {
    fm::test::ZipSpec archive;
    const bool calibri = t % 3 != 2;  // every third template names no Calibri
    // About a third of the wanted size in rows of some 80 bytes: 64 KiB gives 65536 / 3 / 80 = 273
    // rows.
    const int rows = static_cast<int>(std::max(4ul, kb * 1024 / 3 / 80));
    ZipEntrySpec folder;
    folder.name = "layout/";
    folder.method = 0;
    archive.entries.push_back(folder);
    ZipEntrySpec main;
    main.name = "layout/Report.xml";
    main.data = layout(random, rows, calibri);
    archive.entries.push_back(main);
    ZipEntrySpec page;
    page.name = "layout/Page" + std::to_string(t) + ".XML";
    // The page may name Calibri only where t is even and the main layout may too: among t = 0 to 5
    // that is 0 and 4.
    page.data = layout(random, rows / 4 + 1, calibri && t % 2 == 0);
    page.method = 0;
    archive.entries.push_back(page);
    ZipEntrySpec logo;
    logo.name = "images/logo.png";
    logo.data = image(random, static_cast<std::size_t>(kb) * 1024 / 3);
    logo.method = 0;
    archive.entries.push_back(logo);
    ZipEntrySpec notes;
    notes.name = "notes.txt";
    notes.data = "Fonts: Calibri (this text entry is never rewritten)\n";
    archive.entries.push_back(notes);
    char name[32];
    // Numbers start at 001; the longest name, such as Report9999.tpf, fits the buffer.
    std::snprintf(name, sizeof name, "Report%03lu.tpf", t + 1);
    write(fm::joinPath(root, "files", "template", name), fm::test::buildZip(archive));
  }
  std::printf("sample PC LIS folder: %s (%lu templates)\n", target.c_str(), templates);
  return 0;
}
