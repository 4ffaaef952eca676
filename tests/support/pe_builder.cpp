/*
 * Assembles a PE image in memory as a string, without touching the disk. The section is built
 * first, because the headers need its final size and the place of the CLI header within it. The
 * headers then fill a block of 0x200 bytes, and the result is that block followed by the section.
 * Fields left unwritten stay zero.
 */
#include "tests/support/pe_builder.h"

#include <vector>

namespace fm::test {

namespace {

// Writes little-endian over bytes that must already exist; the string does not grow. put32 builds
// on it, low half first, so 0x80000018 becomes 18 00 00 80.
void put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}

// The section has two positions: its address once loaded and its offset in the file. Data at 0x58
// of the section is therefore at address 0x1058 and at file offset 0x258.
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::size_t kSectionFile = 0x200;

// A resource directory with one id entry at offset at of the section.
void directory(std::string& s, std::size_t at, std::uint32_t id, std::uint32_t target) {
  put16(s, at + 14, 1);  // NumberOfIdEntries
  put32(s, at + 16, id);
  put32(s, at + 20, target);
}

}  // namespace

std::string manifestText(const std::optional<std::string>& level) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "  <assemblyIdentity type=\"win32\" name=\"PC.LIS\" version=\"1.0.0.0\"/>\n"
      "  <dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"/></dependentAssembly></dependency>\n";
  // Presence decides, not content: an empty string still writes a trustInfo block, with an empty
  // level.
  if (level) {
    text +=
        "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
        "    <security><requestedPrivileges>\n"
        "      <requestedExecutionLevel level=\"" +
        *level +
        "\" uiAccess=\"false\"/>\n"
        "    </requestedPrivileges></security>\n"
        "  </trustInfo>\n";
  }
  return text + "</assembly>\n";
}

std::string peImage(const PeLayout& layout) {
  // The section: the resource tree (three directories, a data entry, the
  // data), then the CLI header.
  std::string section(0x400, '\0');
  // A manifest takes precedence over otherType, and an empty manifest text still counts as one.
  const bool resources = layout.manifest || layout.otherType != 0;
  std::uint32_t resourceSize = 0;
  if (resources) {
    const std::string data = layout.manifest ? *layout.manifest : std::string("\0\0\1\0", 4);
    // The three levels are type, name and language. Each directory takes 16 bytes plus one 8-byte
    // entry, hence the steps of 0x18. The high bit marks a target that is another directory; the
    // language level leaves it clear, as its target is the data entry at 0x48.
    directory(section, 0x00, layout.manifest ? 24 : layout.otherType, 0x80000000u | 0x18);
    directory(section, 0x18, layout.manifest ? layout.manifestId : 1, 0x80000000u | 0x30);
    directory(section, 0x30, 0x0409, 0x48);
    // The data entry holds an address from the image base, unlike the directory targets, which
    // count from the start of the tree.
    put32(section, 0x48, kSectionRva + 0x58);
    put32(section, 0x4c, static_cast<std::uint32_t>(data.size()));
    // The spare 0x100 bytes leave room for the CLI header: at most 15 bytes of alignment and 72 of
    // header. Data of up to 680 bytes fits the first 0x400; more makes the section grow.
    if (0x58 + data.size() + 0x100 > section.size()) section.resize(0x58 + data.size() + 0x100, '\0');
    section.replace(0x58, data.size(), data);
    resourceSize = static_cast<std::uint32_t>(0x58 + data.size());
  }
  // Rounds up to a multiple of 16. Four bytes of data end at 0x5c, which puts the header at 0x60;
  // without resources it is at 0.
  const std::size_t clrAt = (resourceSize + 15) & ~std::size_t{15};
  if (layout.clrFlags) {
    put32(section, clrAt, 72);  // cb
    put16(section, clrAt + 4, layout.clrMajor);
    put16(section, clrAt + 6, layout.clrMinor);
    put32(section, clrAt + 16, *layout.clrFlags);
  }

  // The fixed part is 112 bytes for PE32+ and 96 for PE32, followed by 16 directories of 8 bytes.
  const std::size_t optionalSize = layout.pe32Plus ? 240 : 224;
  std::string image(kSectionFile, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3c, 0x80);
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  const std::size_t coff = 0x84;
  put16(image, coff, layout.machine);
  put16(image, coff + 2, 1);  // one section
  put16(image, coff + 16, static_cast<std::uint32_t>(optionalSize));
  put16(image, coff + 18, 0x0102);  // executable, 32-bit machine
  const std::size_t optional = coff + 20;
  put16(image, optional, layout.pe32Plus ? 0x20b : 0x10b);
  const std::size_t countAt = optional + (layout.pe32Plus ? 108 : 92);
  put32(image, countAt, 16);
  const std::size_t directories = countAt + 4;
  if (resources) {
    // Directory 2 is the resource table, and directory 14 below is the CLI header.
    put32(image, directories + 2 * 8, kSectionRva);
    put32(image, directories + 2 * 8 + 4, resourceSize);
  }
  if (layout.clrFlags) {
    put32(image, directories + 14 * 8, static_cast<std::uint32_t>(kSectionRva + clrAt));
    put32(image, directories + 14 * 8 + 4, 72);
  }
  // The section header starts at 0x178 for PE32 or 0x188 for PE32+, and its 40 bytes end before
  // 0x200, where the section begins.
  const std::size_t table = optional + optionalSize;
  image.replace(table, 5, ".rsrc");
  put32(image, table + 8, static_cast<std::uint32_t>(section.size()));  // VirtualSize
  put32(image, table + 12, kSectionRva);
  put32(image, table + 16, static_cast<std::uint32_t>(section.size()));  // SizeOfRawData
  put32(image, table + 20, kSectionFile);
  return image + section;
}

}  // namespace fm::test
