/*
 * Reduces a PE program, read through a caller's function, to an ExeFacts. The headers come first,
 * then the section table, then the resource and CLI directories, whose relative addresses cannot
 * be resolved until Image holds the sections. A manifest found in the resource tree goes through
 * the small tag scanner manifestFactsOf, and so does the file beside the program, which
 * inspectExecutable adds. Damaged input ends in absent values or default fields; an Error comes
 * only from opening or sizing the program file.
 */
#include "engine/virtualization/exe_facts.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/fs.h"

namespace fm::engine {

namespace {

// PE/COFF offsets and values (Microsoft's "PE Format").
constexpr std::uint64_t kLfanewAt = 0x3c;            // MS-DOS header: offset of the PE signature
constexpr std::size_t kCoffHeaderSize = 20;          // after "PE\0\0"
constexpr std::size_t kSizeOfOptionalHeaderAt = 16;  // within the COFF header
constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
// The PE32+ field lies 16 bytes later because the four stack and heap sizes before it are 8 bytes
// wide instead of 4; the wider ImageBase takes the room of PE32's BaseOfData.
constexpr std::size_t kRvaCountAt32 = 92, kRvaCountAt64 = 108;  // NumberOfRvaAndSizes
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kClrDirectory = 14;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kMaxSections = 96;  // the loader's own limit
constexpr std::uint32_t kRtManifest = 24;
constexpr std::uint32_t kProcessManifestId = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID
// Tested on an entry's OffsetToData, while kNameBit, of the same value, is tested on its Name
// field.
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kNameBit = 0x80000000u;
// The two 16-bit entry counts can add up to 131070, so this bounds the work a damaged directory
// can cause.
constexpr std::uint32_t kMaxDirectoryEntries = 4096;
// Checked before the buffer for an embedded manifest is allocated, since its size comes from the
// file; also the limit given for the manifest beside the program.
constexpr std::uint32_t kMaxManifestBytes = 1u << 20;
constexpr std::uint32_t kClrIlOnly = 0x1, kClr32BitRequired = 0x2, kClr32BitPreferred = 0x20000;

// The virtual size is not kept: an address is mapped only where the section has raw bytes in the
// file.
struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawPointer = 0;
};

// Reads little-endian values at file offsets, each checked against the
// file's size first.
class Image {
 public:
  // Holds a reference to readAt, so the function must outlive the Image.
  Image(std::uint64_t size, const ReadAt& readAt) : size_(size), readAt_(readAt) {}

  // The offset is tested first so that size_ - offset cannot wrap. With a size of 100, 4 bytes at
  // offset 98 fail because 4 > 2. A read that gives fewer bytes than asked counts as a failure
  // too.
  bool bytes(std::uint64_t offset, std::span<char> out) const {
    if (offset > size_ || out.size() > size_ - offset) return false;
    return readAt_(offset, out) == out.size();
  }
  std::optional<std::uint16_t> u16(std::uint64_t offset) const {
    std::array<char, 2> b{};
    if (!bytes(offset, b)) return std::nullopt;
    return static_cast<std::uint16_t>(byte(b[0]) | byte(b[1]) << 8);
  }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const {
    std::array<char, 4> b{};
    if (!bytes(offset, b)) return std::nullopt;
    return byte(b[0]) | byte(b[1]) << 8 | byte(b[2]) << 16 | byte(b[3]) << 24;
  }

  // The file offset of length bytes at a relative virtual address, when they
  // lie in the raw data of one section.
  std::optional<std::uint64_t> fileOffset(std::uint32_t rva, std::uint32_t length) const {
    for (const Section& s : sections) {
      if (rva < s.virtualAddress) continue;
      // For a section at 0x2000 with raw size 0x400 and raw pointer 0x600, 4 bytes at 0x2010 map
      // to 0x610, while 4 bytes at 0x23fe do not fit, as only 2 are left.
      const std::uint64_t into = rva - s.virtualAddress;
      if (into > s.rawSize || length > s.rawSize - into) continue;
      // Added in 64 bits, so the sum cannot wrap; whether it lies within the file is left to
      // bytes().
      return std::uint64_t{s.rawPointer} + into;
    }
    return std::nullopt;
  }
  std::optional<std::uint32_t> u32AtRva(std::uint32_t rva) const {
    const std::optional<std::uint64_t> at = fileOffset(rva, 4);
    return at ? u32(*at) : std::nullopt;
  }
  std::optional<std::uint16_t> u16AtRva(std::uint32_t rva) const {
    const std::optional<std::uint64_t> at = fileOffset(rva, 2);
    return at ? u16(*at) : std::nullopt;
  }

  // Filled by readExeFacts. While it is empty every lookup by relative virtual address gives no
  // value, and where sections overlap the first that fits wins.
  std::vector<Section> sections;

 private:
  // Goes through an unsigned 8-bit type so that 0xff stays 255 where char is signed; sign
  // extension would set the upper bits of the combined value.
  static std::uint32_t byte(char c) { return static_cast<std::uint8_t>(c); }
  std::uint64_t size_;
  const ReadAt& readAt_;
};

// In the resource directory at directoryRva, the OffsetToData of the entry
// with the given id, or of the first entry when id is absent. Named entries
// come first and are never an id.
std::optional<std::uint32_t> resourceEntry(const Image& image, std::uint32_t directoryRva,
                                           std::optional<std::uint32_t> id) {
  // The directory header is 16 bytes long and ends with these two counts; the entries follow it.
  const std::optional<std::uint16_t> named = image.u16AtRva(directoryRva + 12);
  const std::optional<std::uint16_t> ids = image.u16AtRva(directoryRva + 14);
  if (!named || !ids) return std::nullopt;
  const std::uint32_t count = std::uint32_t{*named} + *ids;
  for (std::uint32_t i = 0; i < std::min(count, kMaxDirectoryEntries); ++i) {
    // Each entry is 8 bytes, Name then OffsetToData, so entry 2 starts 32 bytes after the
    // directory.
    const std::uint32_t entryRva = directoryRva + 16 + i * 8;
    if (entryRva < directoryRva) return std::nullopt;  // wrapped around
    const std::optional<std::uint32_t> name = image.u32AtRva(entryRva);
    const std::optional<std::uint32_t> data = image.u32AtRva(entryRva + 4);
    if (!name || !data) return std::nullopt;
    if (!id || ((*name & kNameBit) == 0 && *name == *id)) return *data;
  }
  return std::nullopt;
}

// The RT_MANIFEST resource 1 of its first language, as bytes.
std::optional<std::string> embeddedManifest(const Image& image, std::uint32_t resourceRva) {
  // Type, name and language: each level but the last names a subdirectory,
  // as an offset from the start of the resource section.
  std::uint32_t at = resourceRva;
  // The ids wanted at the type, name and language levels; the empty last one makes resourceEntry
  // take the first language listed.
  const std::optional<std::uint32_t> levels[] = {kRtManifest, kProcessManifestId, std::nullopt};
  std::uint32_t entry = 0;
  for (std::size_t level = 0; level < 3; ++level) {
    const std::optional<std::uint32_t> found = resourceEntry(image, at, levels[level]);
    if (!found) return std::nullopt;
    entry = *found;
    const bool subdirectory = (entry & kSubdirectoryBit) != 0;
    // The first two levels must lead to a subdirectory and the third to a data entry; a tree of
    // another depth gives no manifest.
    if (subdirectory != (level < 2)) return std::nullopt;
    // With the resources at 0x3000, an entry of 0x80000020 leads to 0x3020. A sum that wraps past
    // 32 bits comes out below resourceRva and is refused.
    at = resourceRva + (entry & ~kSubdirectoryBit);
    if (at < resourceRva) return std::nullopt;
  }
  // The data entry: the data's RVA (not a section offset) and its size.
  const std::optional<std::uint32_t> dataRva = image.u32AtRva(at);
  const std::optional<std::uint32_t> dataSize = image.u32AtRva(at + 4);
  if (!dataRva || !dataSize || *dataSize > kMaxManifestBytes) return std::nullopt;
  // The whole manifest has to lie in the raw data of one section; a part of it is not returned.
  const std::optional<std::uint64_t> offset = image.fileOffset(*dataRva, *dataSize);
  if (!offset) return std::nullopt;
  std::string text(*dataSize, '\0');
  if (!image.bytes(*offset, text)) return std::nullopt;
  return text;
}

// A UTF-16 manifest (byte-order mark, or a zero in every second byte of its
// start) becomes its ASCII-compatible bytes; the element and attribute names
// looked for are ASCII.
std::string narrowed(std::string_view text) {
  const bool le =
      text.size() >= 2 && ((text[0] == '\xff' && text[1] == '\xfe') || (text[0] == '<' && text[1] == '\0'));
  const bool be =
      text.size() >= 2 && ((text[0] == '\xfe' && text[1] == '\xff') || (text[0] == '\0' && text[1] == '<'));
  if (!le && !be) return std::string(text);
  std::string out;
  // The low byte of each unit is at the even positions in little-endian text and at the odd ones
  // in big-endian. A byte-order mark leaves a single 0xff in front, which the search for '<'
  // passes over.
  for (std::size_t i = le ? 0 : 1; i < text.size(); i += 2) out.push_back(text[i]);
  return out;
}

// Runs before the tag scan so that a commented-out requestedExecutionLevel is not taken for a real
// one. An unclosed comment removes the rest of the text.
std::string withoutComments(std::string text) {
  for (std::size_t start; (start = text.find("<!--")) != std::string::npos;) {
    // Starts behind the opening marker, so its own dashes cannot serve as the end of the comment.
    const std::size_t end = text.find("-->", start + 4);
    text.erase(start, end == std::string::npos ? std::string::npos : end + 3 - start);
  }
  return text;
}

// The colon counts as part of a name, so a prefixed name such as asmv3:trustInfo is read whole and
// split later.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Walks the tags once, keeping a stack with the namespace declarations of each open element, so
// that a prefix resolves as it stands at that point. The first requestedExecutionLevel in an
// accepted namespace sets level, and the first in another sets foreignNamespace; later ones change
// nothing.
ManifestFacts manifestFactsOf(std::string_view manifest) {
  const std::string text = withoutComments(narrowed(manifest));
  ManifestFacts facts;
  // The namespace declarations (prefix, or "" for the default, and name) of
  // each open element.
  std::vector<std::vector<std::pair<std::string, std::string>>> open;
  const auto namespaceOf = [&open](std::string_view prefix) -> std::string {
    // Innermost element first, so a redeclared prefix hides the outer one. A prefix declared
    // nowhere gives an empty name, like an element in no namespace.
    for (auto scope = open.rbegin(); scope != open.rend(); ++scope) {
      for (const auto& [declared, name] : *scope)
        if (declared == prefix) return name;
    }
    // The xml prefix is bound by the XML namespaces standard and needs no declaration.
    return prefix == "xml" ? "http://www.w3.org/XML/1998/namespace" : "";
  };
  for (std::size_t at = 0; (at = text.find('<', at)) != std::string::npos;) {
    if (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0 || text.compare(at, 2, "</") == 0) {
      // The check on open keeps a surplus closing tag from popping an empty stack.
      if (text.compare(at, 2, "</") == 0 && !open.empty()) open.pop_back();
      const std::size_t end = text.find('>', at);
      if (end == std::string::npos) break;
      at = end + 1;
      continue;
    }
    std::size_t p = at + 1;
    while (p < text.size() && isNameChar(text[p])) ++p;
    const std::string name = text.substr(at + 1, p - at - 1);
    if (name.empty()) {
      // A '<' with no name behind it is stepped over by one character, so the search moves on.
      ++at;
      continue;
    }
    // The attributes up to the tag's end, quoted values taken whole.
    std::vector<std::pair<std::string, std::string>> attributes;
    bool closed = false;
    for (;;) {
      while (p < text.size() && isSpace(text[p])) ++p;
      if (p >= text.size()) break;
      if (text[p] == '>' || text.compare(p, 2, "/>") == 0) {
        closed = text[p] == '/';
        p += closed ? 2 : 1;
        break;
      }
      const std::size_t attributeStart = p;
      while (p < text.size() && isNameChar(text[p])) ++p;
      const std::string attribute = text.substr(attributeStart, p - attributeStart);
      while (p < text.size() && isSpace(text[p])) ++p;
      if (attribute.empty() || p >= text.size() || text[p] != '=') {
        ++p;  // not an attribute: passed over
        continue;
      }
      ++p;
      while (p < text.size() && isSpace(text[p])) ++p;
      if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) continue;
      // The value ends at the same kind of quote that opened it, so a '>' or the other quote
      // inside it ends neither the value nor the tag.
      const std::size_t close = text.find(text[p], p + 1);
      if (close == std::string::npos) {
        // A value that is never closed ends the scan after this element; the attributes read
        // before it still count.
        p = text.size();
        break;
      }
      attributes.emplace_back(attribute, text.substr(p + 1, close - p - 1));
      p = close + 1;
    }
    std::vector<std::pair<std::string, std::string>> declarations;
    for (const auto& [attribute, value] : attributes) {
      if (attribute == "xmlns") declarations.emplace_back("", value);
      if (attribute.rfind("xmlns:", 0) == 0) declarations.emplace_back(attribute.substr(6), value);
    }
    // Pushed before the element's own name is resolved, because a declaration also applies to the
    // element that carries it, as in a requestedExecutionLevel with its own xmlns.
    open.push_back(std::move(declarations));
    const std::size_t colon = name.find(':');
    const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    if (local == "requestedExecutionLevel") {
      const std::string space = namespaceOf(colon == std::string::npos ? "" : name.substr(0, colon));
      if (space == "urn:schemas-microsoft-com:asm.v3" || space == "urn:schemas-microsoft-com:asm.v2") {
        if (!facts.level) {
          // Set to an empty text first, so an element without a level attribute differs from a
          // manifest without the element.
          facts.level = std::string();
          for (const auto& [attribute, value] : attributes)
            if (attribute == "level") facts.level = value;
        }
      } else if (!facts.foreignNamespace) {
        facts.foreignNamespace = space;
      }
    }
    // A self-closing element has no closing tag to pop its declarations, so they go here, after
    // its name was resolved.
    if (closed) open.pop_back();
    at = p;
  }
  return facts;
}

// Until the optional header's magic is accepted, each failure returns with executable false. After
// that, a part that cannot be read leaves only its own facts unset, so a program with a damaged
// resource tree still reports its machine.
ExeFacts readExeFacts(std::uint64_t size, const ReadAt& readAt) {
  ExeFacts facts;
  Image image(size, readAt);
  const std::optional<std::uint16_t> mz = image.u16(0);
  const std::optional<std::uint32_t> lfanew = image.u32(kLfanewAt);
  if (!mz || *mz != 0x5a4d || !lfanew) return facts;
  // Kept in 64 bits so that adding header offsets to a large 32-bit value cannot wrap.
  const std::uint64_t pe = *lfanew;
  if (image.u32(pe) != std::optional<std::uint32_t>(0x00004550)) return facts;  // "PE\0\0"
  const std::uint64_t coff = pe + 4;
  const std::optional<std::uint16_t> machine = image.u16(coff);
  const std::optional<std::uint16_t> sectionCount = image.u16(coff + 2);
  const std::optional<std::uint16_t> optionalSize = image.u16(coff + kSizeOfOptionalHeaderAt);
  const std::uint64_t optional = coff + kCoffHeaderSize;
  const std::optional<std::uint16_t> magic = image.u16(optional);
  if (!machine || !sectionCount || !optionalSize || !magic) return facts;
  if (*magic != kPe32Magic && *magic != kPe32PlusMagic) return facts;
  facts.executable = true;
  facts.machine = *machine;
  facts.pe32Plus = *magic == kPe32PlusMagic;

  const std::size_t countAt = facts.pe32Plus ? kRvaCountAt64 : kRvaCountAt32;
  // Read only if the declared optional header reaches past the field: at least 96 bytes for PE32
  // and 112 for PE32+.
  const std::optional<std::uint32_t> directoryCount =
      countAt + 4 <= *optionalSize ? image.u32(optional + countAt) : std::nullopt;
  // Gives an address and a length, or zeros for a directory that is beyond the count, outside the
  // declared optional header or unreadable. In a PE32+ image the resource directory is at 108 + 4
  // + 2 * 8 = 128.
  const auto directory = [&](std::uint32_t index) -> std::pair<std::uint32_t, std::uint32_t> {
    const std::uint64_t at = countAt + 4 + std::uint64_t{index} * 8;
    if (!directoryCount || index >= *directoryCount || at + 8 > *optionalSize) return {0, 0};
    const std::optional<std::uint32_t> rva = image.u32(optional + at);
    const std::optional<std::uint32_t> length = image.u32(optional + at + 4);
    return rva && length ? std::pair{*rva, *length} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
  };
  // The section table follows the optional header at its declared size, not at the usual size for
  // its magic.
  const std::uint64_t table = optional + *optionalSize;
  for (std::uint16_t i = 0; i < std::min(*sectionCount, kMaxSections); ++i) {
    const std::uint64_t at = table + std::uint64_t{i} * kSectionHeaderSize;
    const std::optional<std::uint32_t> va = image.u32(at + 12);
    const std::optional<std::uint32_t> rawSize = image.u32(at + 16);
    const std::optional<std::uint32_t> rawPointer = image.u32(at + 20);
    // A table cut short keeps the sections read so far.
    if (!va || !rawSize || !rawPointer) break;
    image.sections.push_back({*va, *rawSize, *rawPointer});
  }

  if (const auto [rva, length] = directory(kResourceDirectory); rva != 0 && length != 0) {
    if (std::optional<std::string> manifest = embeddedManifest(image, rva)) {
      facts.embedded = manifestFactsOf(*manifest);
    }
  }
  // The flags, the last field read here, take bytes 16 to 19, hence the minimum of 20.
  if (const auto [rva, length] = directory(kClrDirectory); rva != 0 && length >= 20) {
    const std::optional<std::uint16_t> major = image.u16AtRva(rva + 4);
    const std::optional<std::uint16_t> minor = image.u16AtRva(rva + 6);
    const std::optional<std::uint32_t> flags = image.u32AtRva(rva + 16);
    // All three or none: a CLI header read in part leaves dotNet false.
    if (major && minor && flags) {
      facts.dotNet = true;
      facts.clrMajor = *major;
      facts.clrMinor = *minor;
      facts.ilOnly = (*flags & kClrIlOnly) != 0;
      facts.required32 = (*flags & kClr32BitRequired) != 0;
      facts.preferred32 = (*flags & kClr32BitPreferred) != 0;
    }
  }
  return facts;
}

ExeFacts readExeFacts(std::string_view bytes) {
  return readExeFacts(bytes.size(), [bytes](std::uint64_t offset, std::span<char> buffer) -> std::size_t {
    // Returning 0 here also keeps the subtraction below from wrapping.
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(bytes.size() - offset));
    std::copy_n(bytes.data() + offset, n, buffer.data());
    return n;
  });
}

Result<ExeFacts> inspectExecutable(std::string_view path) {
  Result<File> file = openRead(path);
  if (!file) return file.error();
  Result<std::uint64_t> size = file.value().size();
  if (!size) return size.error();
  ExeFacts facts =
      readExeFacts(size.value(), [&](std::uint64_t offset, std::span<char> buffer) -> std::size_t {
        std::size_t done = 0;
        // One readAt may give fewer bytes than asked, so it is repeated until the buffer is full.
        // An error or 0 bytes ends the loop, and the short count then fails in Image::bytes.
        while (done < buffer.size()) {
          Result<std::size_t> n = file.value().readAt(offset + done, buffer.subspan(done));
          if (!n || n.value() == 0) break;
          done += n.value();
        }
        return done;
      });
  (void)file.value().close();
  // Windows reads PROGRAM.exe.manifest beside the program where it has no
  // embedded one, or in its place where the PC prefers external manifests.
  if (facts.executable) {
    // For LIS.exe this is LIS.exe.manifest. An error here is not passed on; external just stays
    // empty.
    Result<std::string> beside = readWholeFile(std::string(path) + ".manifest", kMaxManifestBytes);
    if (beside) facts.external = manifestFactsOf(beside.value());
  }
  return facts;
}

std::string_view machineName(std::uint16_t machine) {
  switch (machine) {
    case kMachineI386:
      return "x86";
    case kMachineAmd64:
      return "x64";
    case kMachineArm64:
      return "arm64";
    default:
      return "other";
  }
}

}  // namespace fm::engine
