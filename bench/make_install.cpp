// Writes a PC LIS main folder shaped like the installations in the field,
// deterministic from a seed, for the operations benchmark:
// - the seven core files, about 65 MiB in all (LIS.exe the largest);
// - report templates with one to six XML layout entries each, from a few KiB
//   to several MiB (most small, a few large), deflated; about a quarter of
//   the templates name no Calibri, the others name it in the spellings
//   templates use;
// - images: photos and logos stored (they do not compress), bitmaps
//   deflated; folder entries.
//   make_install FOLDER [--templates N] [--seed S]   (defaults: 300, 11)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "engine/install/checks.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "sample/write_or_exit.h"
#include "tests/support/zip_builder.h"

namespace {

using fm::test::ZipEntrySpec;

constexpr const char* kUsage = "usage: make_install FOLDER [--templates N] [--seed S]\n";

const char* const kCalibri[] = {"Calibri", "Calibri Light", "calibri", "calibri light", "CALIBRI"};
const char* const kOthers[] = {"Arial",    "Times New Roman",    "SimSun",
                               "PMingLiU", "Microsoft JhengHei", "Tahoma"};

// A report layout of about size bytes: bands of cells with positions, fonts,
// borders and bound fields, as report designers write them.
std::string layout(std::mt19937& random, std::size_t size, bool withCalibri) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Version=\"4.2\" PageWidth=\"2100\" "
      "PageHeight=\"2970\">\n";
  int band = 0;
  while (xml.size() < size) {
    xml += "  <Band Name=\"Detail" + std::to_string(band++) + "\" Height=\"" +
           std::to_string(40 + random() % 200) + "\">\n";
    for (int cell = 0; cell < 24 && xml.size() < size; ++cell) {
      const bool calibri = withCalibri && random() % 4 == 0;
      const char* font = calibri ? kCalibri[random() % 5] : kOthers[random() % 6];
      xml += "    <TextCell Left=\"" + std::to_string(random() % 2000) + "\" Top=\"" +
             std::to_string(random() % 200) + "\" Width=\"" + std::to_string(100 + random() % 600) +
             "\" Height=\"48\">\n";
      xml += "      <Font Name=\"" + std::string(font) + "\" Size=\"" + std::to_string(8 + random() % 8) +
             "\" Bold=\"" + (random() % 3 == 0 ? "true" : "false") + "\" Charset=\"136\"/>\n";
      xml += "      <Border Left=\"1\" Right=\"1\" Top=\"0\" Bottom=\"1\" Color=\"#" +
             std::to_string(100000 + random() % 899999) + "\"/>\n";
      xml += "      <Field DataSource=\"Result\" Column=\"Item" + std::to_string(random() % 400) +
             "\" Format=\"0.00\">\xE6\xAA\xA2\xE9\xA9\x97\xE7\xB5\x90\xE6\x9E\x9C " +
             std::to_string(random() % 10000) + "</Field>\n    </TextCell>\n";
    }
    xml += "  </Band>\n";
  }
  return xml + "</Report>\n";
}

// Bytes that do not compress (photos, scanned logos).
std::string noise(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A bitmap of flat colour runs (compresses well).
std::string bitmap(std::mt19937& random, std::size_t size) {
  std::string bytes = "BM";
  while (bytes.size() < size) bytes.append(1 + random() % 64, static_cast<char>(random() & 0x0F));
  bytes.resize(size);
  return bytes;
}

// Most layouts are small, a few are large: log-uniform from 4 KiB to 4 MiB.
std::size_t layoutSize(std::mt19937& random) {
  std::uniform_real_distribution<double> exponent(12.0, 22.0);
  return static_cast<std::size_t>(std::exp2(exponent(random)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, argc >= 2 && std::string_view(argv[1]) == "--help" ? stdout : stderr);
    return argc >= 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
  }
  const std::string root = fm::cleanPath(argv[1]);
  int templates = 300;
  unsigned seed = 11;
  for (int i = 2; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc || (option != "--templates" && option != "--seed")) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (option == "--templates") templates = std::atoi(argv[i + 1]);
    if (option == "--seed") seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  std::mt19937 random(seed);
  const auto write = fm::sample::writeOrExit;
  // LIS.exe, three UI blocks, data, socket and analyser DLLs: 65 MiB in all.
  const std::size_t coreKiB[] = {28 * 1024, 9 * 1024, 8 * 1024, 7 * 1024, 6 * 1024, 3 * 1024, 4 * 1024};
  for (std::size_t i = 0; i < fm::engine::kCoreFiles.size(); ++i) {
    write(fm::joinPath(root, fm::engine::kCoreFiles[i]), "MZ" + noise(random, coreKiB[i] * 1024));
  }
  for (int t = 0; t < templates; ++t) {
    fm::test::ZipSpec archive;
    const bool calibri = random() % 4 != 0;
    archive.entries.push_back(fm::test::zipEntry("layout/", "", 0));
    const int layouts = 1 + static_cast<int>(random() % 6);
    for (int l = 0; l < layouts; ++l) {
      const std::string name = l == 0 ? "layout/Report.xml" : "layout/Page" + std::to_string(l) + ".xml";
      archive.entries.push_back(fm::test::zipEntry(name, layout(random, layoutSize(random), calibri)));
    }
    archive.entries.push_back(fm::test::zipEntry("images/", "", 0));
    archive.entries.push_back(
        fm::test::zipEntry("images/logo.png", noise(random, 8192 + random() % 65536), 0));
    if (random() % 2 == 0) {
      archive.entries.push_back(
          fm::test::zipEntry("images/photo.jpg", noise(random, 65536 + random() % 786432), 0));
    }
    if (random() % 2 == 0) {
      archive.entries.push_back(
          fm::test::zipEntry("images/frame.bmp", bitmap(random, 32768 + random() % 262144)));
    }
    archive.entries.push_back(fm::test::zipEntry("meta.txt", "Designer 4.2; default font Calibri\n"));
    char name[32];
    std::snprintf(name, sizeof name, "Report%03d.tpf", t + 1);
    write(fm::joinPath(root, "files", "template", name), fm::test::buildZip(archive));
  }
  std::printf("PC LIS folder: %s (%d templates)\n", argv[1], templates);
  return 0;
}
