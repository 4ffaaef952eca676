// The proof of a rewrite. Its true rewrites are laid out here by hand, field
// by field as a rewrite must hold them (tests/support/zip_image.h), not by
// the system's rewrite or ZIP writer. A true rewrite proves; a rewrite with
// one difference in any field the proof compares does not, and the
// difference names the entry and the field. A bit flipped anywhere in a
// rewrite is caught, or leaves an archive that reads as the same entries
// with the same fields and contents.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "engine/proof/rewrite_proof.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "tests/support/scopes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"
#include "tests/support/zip_image.h"

namespace fm::engine {
namespace {

using test::ImageEntry;
using test::readFile;
using test::TempDir;
using test::writeFile;
using test::ZipImage;

std::string le32Text(std::uint32_t v) {
  std::string out;
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
  return out;
}

// The extended-timestamp field a rewrite appends: 55 54, size 5, flags 1,
// the time.
std::string stampField(std::uint32_t seconds) {
  return std::string("\x55\x54\x05\x00\x01", 5) + le32Text(seconds);
}

// 2024-03-21 14:25:06 UTC, the DOS date and time of the builder's entries.
constexpr std::uint32_t kBuilderTime = 0x65FC4342;

// One entry of the sample template, and the fields its rewrite must have
// (worked out by hand, not by the system's code).
struct SampleEntry {
  test::ZipEntrySpec source;
  std::string content;  // the rewrite's content
  std::uint16_t flags;  // the rewrite's general-purpose flags
  std::uint16_t dosDate = 0x5875, dosTime = 0x7323;
  std::uint32_t stamp = kBuilderTime;
};

std::vector<SampleEntry> sampleEntries() {
  std::vector<SampleEntry> entries;
  // An XML entry the chain changes, with a reference it leaves alone and a
  // comment.
  test::ZipEntrySpec layout =
      test::zipEntry("layout.xml", "<font face=\"Calibri Light\"/><font face=\"CALIBRI\"/><f>calibri</f>");
  layout.comment = "page one";
  entries.push_back({layout, "<font face=\"Arial\"/><font face=\"CALIBRI\"/><f>Arial</f>", 0x0008});
  // An XML entry it leaves alone, its UTF-8 flag carried over.
  test::ZipEntrySpec plain = test::zipEntry("plain.xml", "<font face=\"Arial\"/>");
  plain.flags = 0x0800;
  entries.push_back({plain, plain.data, 0x0808});
  // A stored binary holding the word: not an XML entry.
  const std::string logo(
      "\x00\x01\x02\x03"
      "Calibri"
      "\xff",
      12);
  entries.push_back({test::zipEntry("logo.bin", logo, 0), logo, 0x0008});
  // A folder stored as an empty Deflate stream with a data descriptor: the
  // rewrite stores it, without one.
  test::ZipEntrySpec docs = test::zipEntry("docs/", "", 8);
  docs.descriptor = true;
  docs.externalAttrs = 0x41ED0010;
  entries.push_back({docs, "", 0x0000});
  const std::string table = std::string(5000, 'x') + "Calibri" + std::string(5000, 'y');
  entries.push_back({test::zipEntry("table.dat", table), table, 0x0008});
  // Written in UTC+8 with an extended timestamp one odd second after its
  // DOS time: the DOS fields stay, the stamp is carried over; a template's
  // data descriptor read.
  test::ZipEntrySpec zone = test::zipEntry("zone.XML", "<f>Calibri</f>", 0);
  zone.dosTime = 0xB323;  // 22:25:06
  zone.extra = stampField(kBuilderTime + 1);
  zone.descriptor = true;
  entries.push_back({zone, "<f>Arial</f>", 0x0008, 0x5875, 0xB323, kBuilderTime + 1});
  // A name that is not UTF-8 under the UTF-8 flag, which the rewrite clears;
  // an NTFS time without DOS fields, made by MS-DOS.
  test::ZipEntrySpec odd = test::zipEntry(std::string("bad\xff.txt"), "Calibri", 8);
  odd.flags = 0x0800;
  odd.dosDate = 0;
  odd.dosTime = 0;
  odd.versionMadeBy = 0x0014;
  odd.extra = std::string("\x0a\x00\x20\x00\x00\x00\x00\x00\x01\x00\x18\x00", 12) +
              std::string("\xc0\x8f\x23\x43\xcc\x0f\xda\x01", 8) +
              std::string(16, '\x01');  // 2023-11-05 09:41:33.5
  entries.push_back({odd, "Calibri", 0x0008, 0x5765, 0x4D30, 0x6547634D});
  return entries;
}

std::string sampleTemplate() {
  test::ZipSpec archive;
  for (const SampleEntry& e : sampleEntries()) archive.entries.push_back(e.source);
  return test::buildZip(archive);
}

// The rewrite of the sample template, laid out field by field.
ZipImage handRewrite() {
  ZipImage image;
  for (const SampleEntry& s : sampleEntries()) {
    const bool folder = s.source.name.back() == '/';
    ImageEntry e;
    e.name = e.localName = s.source.name;
    e.method = e.localMethod = folder ? 0 : s.source.method;
    e.flags = e.localFlags = s.flags;
    e.dosDate = e.localDate = s.dosDate;
    e.dosTime = e.localTime = s.dosTime;
    e.extra = e.localExtra = s.source.extra + stampField(s.stamp);
    e.comment = s.source.comment;
    e.versionMadeBy = static_cast<std::uint16_t>((s.source.versionMadeBy & 0xFF00) | 20);
    e.externalAttrs = s.source.externalAttrs;
    if (!folder) test::setContent(e, s.content);
    image.entries.push_back(e);
  }
  image.layOut();
  return image;
}

// The entry of the image with that name.
ImageEntry& entry(ZipImage& image, std::string_view name) {
  for (ImageEntry& e : image.entries) {
    if (e.name == name) return e;
  }
  ADD_FAILURE() << "no entry " << name;
  return image.entries.front();
}

// Changes four bytes of data after offset at so that its CRC-32 stays the
// same: the CRC of bytes of one length is affine in their bits, and the 32
// bits of four bytes in a row map one to one onto the CRC's bits.
void keepCrc(std::string& data, std::size_t at, std::uint32_t crc) {
  const auto crcWith = [&](std::uint32_t word) {
    std::string changed = data;
    for (std::size_t k = 0; k < 4; ++k) changed[at + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
    return test::crc32Of(changed);
  };
  const std::uint32_t zero = crcWith(0);
  // Columns: what each bit of the word changes in the CRC.
  std::uint32_t column[32];
  for (int b = 0; b < 32; ++b) column[b] = crcWith(1u << b) ^ zero;
  // Solve column * word = crc ^ zero by elimination over GF(2).
  std::uint32_t rowsWord[32] = {}, rowsCrc[32] = {};
  for (int b = 0; b < 32; ++b) {
    rowsCrc[b] = column[b];
    rowsWord[b] = 1u << b;
  }
  std::uint32_t target = crc ^ zero, word = 0;
  for (int bit = 31; bit >= 0; --bit) {
    int pivot = -1;
    for (int r = 31 - bit; r < 32 && pivot < 0; ++r) {
      if ((rowsCrc[r] >> bit) & 1u) pivot = r;
    }
    ASSERT_GE(pivot, 0);
    std::swap(rowsCrc[pivot], rowsCrc[31 - bit]);
    std::swap(rowsWord[pivot], rowsWord[31 - bit]);
    for (int r = 0; r < 32; ++r) {
      if (r != 31 - bit && ((rowsCrc[r] >> bit) & 1u)) {
        rowsCrc[r] ^= rowsCrc[31 - bit];
        rowsWord[r] ^= rowsWord[31 - bit];
      }
    }
  }
  for (int bit = 31; bit >= 0; --bit) {
    if ((target >> bit) & 1u) word ^= rowsWord[31 - bit];
  }
  for (std::size_t k = 0; k < 4; ++k) data[at + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
  ASSERT_EQ(test::crc32Of(data), crc);
}

// A Zip64 end record and locator for an archive whose directory ends at
// directoryEnd.
std::string zip64End(std::uint64_t count, std::uint64_t size, std::uint64_t offset,
                     std::uint64_t directoryEnd) {
  std::string out;
  const auto put = [&](std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  put(0x06064b50, 4);
  put(44, 8);
  put(45, 2);
  put(45, 2);
  put(0, 4);
  put(0, 4);
  put(count, 8);
  put(count, 8);
  put(size, 8);
  put(offset, 8);
  put(0x07064b50, 4);
  put(0, 4);
  put(directoryEnd, 8);
  put(1, 4);
  return out;
}

TEST(RewriteProof, ATrueRewriteProvesWithItsFacts) {
  TempDir dir;
  writeFile(dir / "a.tpf", sampleTemplate());
  const ZipImage rewrite = handRewrite();
  // The image writes what it read: the cases below change only what they
  // change.
  ASSERT_EQ(ZipImage::read(rewrite.bytes())->bytes(), rewrite.bytes());
  writeFile(dir / "a.out", rewrite.bytes());
  for (const ProofScope scope : {ProofScope{}, ProofScope{.countLeftAlone = false, .everyByte = false}}) {
    const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out", nullptr, scope);
    ASSERT_TRUE(proof) << i18n::say(proof.error());
    EXPECT_TRUE(proof.value().proven()) << i18n::say(said(*proof.value().difference), "en");
  }
  const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out");
  ASSERT_TRUE(proof);
  const RewriteFacts& facts = proof.value().facts;
  EXPECT_EQ(facts.replaced, (std::array<std::int64_t, 4>{1, 1, 0, 1}));
  EXPECT_EQ(facts.leftAlone, 1);  // CALIBRI; the binaries are not XML entries
  EXPECT_EQ(facts.changedEntries, (std::vector<std::string>{"layout.xml", "zone.XML"}));
  ASSERT_EQ(facts.samples.size(), 3u);
  EXPECT_EQ(facts.samples[0].spelling, "Calibri Light");
  EXPECT_EQ(facts.samples[0].before, "<font face=\"");
  EXPECT_EQ(facts.samples[0].after.substr(0, 4), "\"/><");
  EXPECT_EQ(facts.samples[1].spelling, "calibri");
  // Each sample shows the text as it stood before the chain, at its offset.
  const std::string text = "<font face=\"Calibri Light\"/><font face=\"CALIBRI\"/><f>calibri</f>";
  EXPECT_EQ(facts.samples[0].offset, text.find("Calibri Light"));
  EXPECT_EQ(facts.samples[1].offset, text.find("calibri"));
  EXPECT_EQ(facts.samples[1].before, text.substr(text.find("calibri") - 32, 32));
  EXPECT_EQ(facts.samples[2].entry, "zone.XML");
  EXPECT_EQ(facts.samples[2].offset, 3u);

  // The same facts from the template alone.
  const Result<RewriteFacts> alone = rewriteFacts(dir / "a.tpf");
  ASSERT_TRUE(alone) << i18n::say(alone.error());
  EXPECT_EQ(alone.value().replaced, facts.replaced);
  EXPECT_EQ(alone.value().leftAlone, facts.leftAlone);
  EXPECT_EQ(alone.value().changedEntries, facts.changedEntries);
}

// The references left alone: every letter case but the chain's, U+0130 for
// an i, never an invalid or overlong byte, never overlapping.
TEST(RewriteProof, ReferencesLeftAloneInAnyLetterCase) {
  const struct {
    const char* text;
    std::int64_t leftAlone;
  } cases[] = {
      {"CALIBRI cAlIbRi", 2},
      {"CAL\xc4\xb0"
       "BR\xc4\xb0",
       1},  // U+0130 lowers to i
      {"CAL\xc1\xa9"
       "BRI",
       0},                                // an overlong i is not an i
      {"CALIBRIBRI calibri Calibri", 1},  // the chain's own spellings go
      {"CALIBRCALIBRI", 1},
      {"\xff"
       "CALIBRI\xc4",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    test::ZipSpec archive;
    archive.entries = {test::zipEntry("t.xml", c.text)};
    writeFile(dir / "a.tpf", test::buildZip(archive));
    const Result<RewriteFacts> facts = rewriteFacts(dir / "a.tpf");
    ASSERT_TRUE(facts) << i18n::say(facts.error());
    EXPECT_EQ(facts.value().leftAlone, c.leftAlone);
  }
}

// What a proof must find: the first difference (none: proven) and what it
// says in English.
struct Expected {
  std::optional<ProofDifference> value;
  std::string text;
};

// The English word of a field, as a difference says it.
std::string englishWord(ProofField field) {
  static const std::pair<ProofField, const char*> kWords[] = {
      {ProofField::kName, "name"},
      {ProofField::kLocalName, "name in the local header"},
      {ProofField::kLocalHeader, "local header"},
      {ProofField::kMethod, "compression method"},
      {ProofField::kFlags, "general-purpose flags"},
      {ProofField::kComment, "comment"},
      {ProofField::kAttributes, "attributes"},
      {ProofField::kVersion, "version fields"},
      {ProofField::kTime, "modification time"},
      {ProofField::kExtra, "extra data"},
      {ProofField::kSizes, "CRC-32 or sizes"},
      {ProofField::kDescriptor, "data descriptor"},
      {ProofField::kEndDirOffset, "directory offset"},
      {ProofField::kEndDirSize, "directory size"},
      {ProofField::kEndCount, "entry count"},
      {ProofField::kEndZip64, "Zip64 end record"},
      {ProofField::kEndLocator, "Zip64 locator"},
      {ProofField::kEndBefore, "bytes before the end record"},
      {ProofField::kEndDisks, "disk numbers"},
      {ProofField::kEndDirSizeOrOffset, "directory size or offset"},
      {ProofField::kEndComment, "archive comment"},
      {ProofField::kEndAfter, "bytes after the end record"},
  };
  for (const auto& [f, word] : kWords)
    if (f == field) return word;
  ADD_FAILURE() << "no word for field " << static_cast<int>(field);
  return {};
}

Expected endExpected(ProofField f) {
  return Expected{ProofDifference{.field = f},
                  "its end records differ from those of a rewrite: " + englishWord(f)};
}

// The difference a proof found against the one expected: its entry, field,
// offset and the kind of the error it carries, and what it says.
void expectDifference(const ProofOutcome& outcome, const Expected& expected) {
  const auto shown = [](const std::optional<ProofDifference>& d) {
    return d ? i18n::say(said(*d), "en") : std::string("proven");
  };
  ASSERT_EQ(outcome.difference.has_value(), expected.value.has_value()) << shown(outcome.difference);
  if (!expected.value) return;
  const ProofDifference& got = *outcome.difference;
  const ProofDifference& want = *expected.value;
  EXPECT_EQ(got.field, want.field) << shown(outcome.difference);
  EXPECT_EQ(got.entry, want.entry);
  EXPECT_EQ(got.entryName, want.entryName);
  EXPECT_EQ(got.offset, want.offset);
  ASSERT_EQ(got.error.has_value(), want.error.has_value());
  if (got.error) {
    EXPECT_EQ(got.error->kind(), want.error->kind()) << i18n::say(*got.error, "en");
  }
  EXPECT_EQ(i18n::say(said(got), "en"), expected.text);
}

// Every comparison of the proof, one case each: a true rewrite changed in
// one field (or one byte, or one entry), and the difference it must give,
// naming the entry and the field, in both scopes of the proof: as a record
// proves a template against its copy, and as Apply Fix proves its rewrite.
TEST(RewriteProof, EachDifferenceIsCaughtWithItsEntry) {
  i18n::setCurrentLang("en");
  const std::string source = sampleTemplate();
  using ImageChange = std::function<void(ZipImage&)>;
  using BytesChange = std::function<void(std::string&)>;
  const auto field = [](std::size_t i, const char* name, ProofField f) {
    return Expected{ProofDifference{.field = f, .entry = i, .entryName = name},
                    "entry " + std::to_string(i) + " (" + name + "): its " + englishWord(f) + " differs"};
  };
  const auto content = [](std::size_t i, const char* name, std::uint64_t at) {
    return Expected{
        ProofDifference{.field = ProofField::kContent, .entry = i, .entryName = name, .offset = at},
        "entry " + std::to_string(i) + " (" + name + "): its content differs at byte offset " +
            std::to_string(at)};
  };
  const auto end = [](ProofField f) { return endExpected(f); };
  const auto missing = [](std::size_t i, const char* name) {
    return Expected{ProofDifference{.field = ProofField::kMissing, .entry = i, .entryName = name},
                    "entry " + std::to_string(i) + " (" + name + ") is missing"};
  };
  const auto addedAs = [](std::size_t i, const char* name) {
    return Expected{ProofDifference{.field = ProofField::kAdded, .entry = i, .entryName = name},
                    "it holds an entry " + std::to_string(i) + " (" + name + ") that the template does not"};
  };
  const auto dataError = [](std::size_t i, const char* name) {
    return Expected{
        ProofDifference{
            .field = ProofField::kData, .entry = i, .entryName = name, .error = Error(Kind::kZipFormat)},
        "entry " + std::to_string(i) + " (" + name +
            "): its data cannot be read (zip: not a valid zip file)"};
  };
  const auto unreadableBy = [](Kind kind, const char* said) {
    return Expected{ProofDifference{.field = ProofField::kUnreadable, .error = Error(kind)},
                    std::string("it cannot be read as an archive (") + said + ")"};
  };
  const Expected unreadable = unreadableBy(Kind::kZipFormat, "zip: not a valid zip file");
  const struct {
    const char* what;
    ImageChange change;
    Expected difference;
    std::optional<Expected> applyFix = std::nullopt;  // where Apply Fix's scope differs (Expected{}: proven)
    BytesChange bytes = nullptr;
  } cases[] = {
      // The central record.
      {"central name", [](ZipImage& z) { entry(z, "plain.xml").name = "plain.xmL"; },
       field(2, "plain.xml", ProofField::kName)},
      {"renamed in both directories",
       [](ZipImage& z) { entry(z, "plain.xml").name = entry(z, "plain.xml").localName = "plain.xmL"; },
       field(2, "plain.xml", ProofField::kName)},
      {"method", [](ZipImage& z) { entry(z, "table.dat").method = 0; },
       field(5, "table.dat", ProofField::kMethod)},
      {"a folder's method Deflate", [](ZipImage& z) { entry(z, "docs/").method = 8; },
       field(4, "docs/", ProofField::kMethod)},
      {"flag bit 3 cleared", [](ZipImage& z) { entry(z, "layout.xml").flags &= 0xFFF7; },
       field(1, "layout.xml", ProofField::kFlags)},
      {"flag bit 3 on a folder", [](ZipImage& z) { entry(z, "docs/").flags |= 8; },
       field(4, "docs/", ProofField::kFlags)},
      {"flag bit 11 dropped from a UTF-8 name", [](ZipImage& z) { entry(z, "plain.xml").flags &= 0xF7FF; },
       field(2, "plain.xml", ProofField::kFlags)},
      {"flag bit 11 kept on a name that is not UTF-8",
       [](ZipImage& z) { entry(z, "bad\xff.txt").flags |= 0x0800; },
       field(7, "bad\xff.txt", ProofField::kFlags)},
      {"another flag bit", [](ZipImage& z) { entry(z, "logo.bin").flags |= 2; },
       field(3, "logo.bin", ProofField::kFlags)},
      {"entry comment", [](ZipImage& z) { entry(z, "layout.xml").comment = "page two"; },
       field(1, "layout.xml", ProofField::kComment)},
      {"entry comment added", [](ZipImage& z) { entry(z, "logo.bin").comment = "x"; },
       field(3, "logo.bin", ProofField::kComment)},
      {"external attributes", [](ZipImage& z) { entry(z, "logo.bin").externalAttrs ^= 0x00800000; },
       field(3, "logo.bin", ProofField::kAttributes)},
      {"internal attributes carried over", [](ZipImage& z) { entry(z, "logo.bin").internalAttrs = 1; },
       field(3, "logo.bin", ProofField::kAttributes)},
      {"version made by, its low byte", [](ZipImage& z) { entry(z, "logo.bin").versionMadeBy = 0x031E; },
       field(3, "logo.bin", ProofField::kVersion)},
      {"version made by, its system", [](ZipImage& z) { entry(z, "bad\xff.txt").versionMadeBy = 0x0314; },
       field(7, "bad\xff.txt", ProofField::kVersion)},
      {"version needed", [](ZipImage& z) { entry(z, "table.dat").versionNeeded = 45; },
       field(5, "table.dat", ProofField::kVersion)},
      {"DOS time", [](ZipImage& z) { entry(z, "zone.XML").dosTime += 1; },
       field(6, "zone.XML", ProofField::kTime)},
      {"DOS time from the NTFS time", [](ZipImage& z) { entry(z, "bad\xff.txt").dosTime = 0; },
       field(7, "bad\xff.txt", ProofField::kTime)},
      {"DOS date", [](ZipImage& z) { entry(z, "layout.xml").dosDate += 1; },
       field(1, "layout.xml", ProofField::kTime)},
      {"central extra: the template's field dropped",
       [](ZipImage& z) { entry(z, "zone.XML").extra = stampField(kBuilderTime + 1); },
       field(6, "zone.XML", ProofField::kExtra)},
      {"central extra: the stamp's value",
       [](ZipImage& z) {
         entry(z, "zone.XML").extra = stampField(kBuilderTime + 1) + stampField(kBuilderTime);
       },
       field(6, "zone.XML", ProofField::kExtra)},
      {"central extra: the stamp of a DOS time",
       [](ZipImage& z) { entry(z, "logo.bin").extra = stampField(kBuilderTime - 8 * 3600); },
       field(3, "logo.bin", ProofField::kExtra)},
      {"central extra: the stamp's flags", [](ZipImage& z) { entry(z, "logo.bin").extra[4] = 3; },
       field(3, "logo.bin", ProofField::kExtra)},
      {"central extra: no stamp", [](ZipImage& z) { entry(z, "logo.bin").extra.clear(); },
       field(3, "logo.bin", ProofField::kExtra)},
      {"central extra: a Zip64 field no size needs",
       [](ZipImage& z) {
         ImageEntry& e = entry(z, "logo.bin");
         e.extra = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\0') + e.extra;
         z.layOut();
       },
       field(3, "logo.bin", ProofField::kExtra)},
      {"sizes moved into a Zip64 field",
       [](ZipImage& z) {
         ImageEntry& e = entry(z, "logo.bin");
         std::string zip64("\x01\x00\x10\x00", 4);
         zip64 += std::string("\x0c\0\0\0\0\0\0\0\x0c\0\0\0\0\0\0\0", 16);
         e.extra = zip64 + e.extra;
         e.compressedSize = e.uncompressedSize = 0xFFFFFFFFu;
         z.layOut();
       },
       field(3, "logo.bin", ProofField::kSizes)},
      {"central CRC-32 of a stored entry", [](ZipImage& z) { entry(z, "logo.bin").crc ^= 1; },
       field(3, "logo.bin", ProofField::kSizes)},
      {"central CRC-32 of an XML entry", [](ZipImage& z) { entry(z, "layout.xml").crc ^= 0x100; },
       field(1, "layout.xml", ProofField::kSizes)},
      {"central uncompressed size", [](ZipImage& z) { entry(z, "table.dat").uncompressedSize += 1; },
       field(5, "table.dat", ProofField::kSizes)},
      {"central compressed size of a deflated entry",
       [](ZipImage& z) { entry(z, "table.dat").compressedSize += 1; }, dataError(5, "table.dat")},
      {"central compressed size of a stored entry",
       [](ZipImage& z) { entry(z, "logo.bin").compressedSize -= 1; }, content(3, "logo.bin", 11)},
      {"a folder's CRC-32", [](ZipImage& z) { entry(z, "docs/").crc = 1; },
       field(4, "docs/", ProofField::kSizes)},
      {"a folder's size", [](ZipImage& z) { entry(z, "docs/").uncompressedSize = 2; },
       field(4, "docs/", ProofField::kSizes)},
      {"disk number start", [](ZipImage& z) { entry(z, "plain.xml").diskStart = 1; },
       field(2, "plain.xml", ProofField::kLocalHeader)},
      {"local header offset", [](ZipImage& z) { entry(z, "plain.xml").localOffset += 1; },
       field(2, "plain.xml", ProofField::kLocalHeader)},
      {"local header offset moved into a Zip64 field",
       [](ZipImage& z) {
         ImageEntry& e = entry(z, "plain.xml");
         std::string zip64("\x01\x00\x08\x00", 4);
         for (int k = 0; k < 8; ++k)
           zip64 += static_cast<char>((std::uint64_t{e.localOffset} >> (8 * k)) & 0xFF);
         e.extra = zip64 + e.extra;
         z.layOut();
         e.localOffset = 0xFFFFFFFFu;
       },
       field(2, "plain.xml", ProofField::kLocalHeader)},
      {"a gap before a local header",
       [](ZipImage& z) {
         entry(z, "logo.bin").before = "x";
         z.layOut();
       },
       field(3, "logo.bin", ProofField::kLocalHeader)},

      // The local header.
      {"local signature", [](ZipImage& z) { entry(z, "table.dat").localSignature ^= 0x100; },
       field(5, "table.dat", ProofField::kLocalHeader)},
      {"local name", [](ZipImage& z) { entry(z, "plain.xml").localName = "plain.xmL"; },
       field(2, "plain.xml", ProofField::kLocalName)},
      {"local version needed", [](ZipImage& z) { entry(z, "plain.xml").localVersionNeeded = 45; },
       field(2, "plain.xml", ProofField::kLocalHeader)},
      {"local flags", [](ZipImage& z) { entry(z, "plain.xml").localFlags &= 0xF7FF; },
       field(2, "plain.xml", ProofField::kLocalHeader)},
      {"local method", [](ZipImage& z) { entry(z, "docs/").localMethod = 8; },
       field(4, "docs/", ProofField::kLocalHeader)},
      {"local time", [](ZipImage& z) { entry(z, "zone.XML").localTime += 1; },
       field(6, "zone.XML", ProofField::kLocalHeader)},
      {"local date", [](ZipImage& z) { entry(z, "bad\xff.txt").localDate = 0; },
       field(7, "bad\xff.txt", ProofField::kLocalHeader)},
      {"local CRC-32 not zero", [](ZipImage& z) { entry(z, "logo.bin").localCrc = entry(z, "logo.bin").crc; },
       field(3, "logo.bin", ProofField::kLocalHeader)},
      {"local compressed size not zero", [](ZipImage& z) { entry(z, "logo.bin").localCompressedSize = 12; },
       field(3, "logo.bin", ProofField::kLocalHeader)},
      {"local uncompressed size not zero",
       [](ZipImage& z) { entry(z, "logo.bin").localUncompressedSize = 12; },
       field(3, "logo.bin", ProofField::kLocalHeader)},
      {"local extra: the stamp's value",
       [](ZipImage& z) { entry(z, "logo.bin").localExtra = stampField(kBuilderTime + 2); },
       field(3, "logo.bin", ProofField::kLocalHeader)},
      {"local extra: the template's field dropped",
       [](ZipImage& z) {
         entry(z, "zone.XML").localExtra = stampField(kBuilderTime + 1);
         z.layOut();
       },
       field(6, "zone.XML", ProofField::kLocalHeader)},

      // The data descriptor.
      {"descriptor signature", [](ZipImage& z) { entry(z, "table.dat").descriptorSignature = 0; },
       field(5, "table.dat", ProofField::kDescriptor)},
      {"descriptor CRC-32", [](ZipImage& z) { entry(z, "logo.bin").descriptorCrc ^= 0x10000; },
       field(3, "logo.bin", ProofField::kDescriptor)},
      {"descriptor compressed size", [](ZipImage& z) { entry(z, "table.dat").descriptorCompressedSize += 1; },
       field(5, "table.dat", ProofField::kDescriptor)},
      {"descriptor uncompressed size",
       [](ZipImage& z) { entry(z, "layout.xml").descriptorUncompressedSize -= 1; },
       field(1, "layout.xml", ProofField::kDescriptor)},

      // The content.
      {"a byte of a stored entry",
       [](ZipImage& z) {
         ImageEntry& e = entry(z, "logo.bin");
         std::string bytes = e.data;
         bytes[1] = 'X';
         test::setContent(e, bytes);
       },
       content(3, "logo.bin", 1)},
      {"a byte of a deflated entry",
       [](ZipImage& z) {
         ImageEntry& e = entry(z, "table.dat");
         std::string text = *test::contentOf(e);
         text[4999] = 'z';
         test::setContent(e, text);
         z.layOut();
       },
       content(5, "table.dat", 4999)},
      {"a byte more",
       [](ZipImage& z) {
         ImageEntry& e = entry(z, "table.dat");
         test::setContent(e, *test::contentOf(e) + "y");
         z.layOut();
       },
       content(5, "table.dat", 10007)},
      {"a byte of a stored XML entry",
       [](ZipImage& z) { test::setContent(entry(z, "zone.XML"), "<f>Arial</F>"); },
       content(6, "zone.XML", 10)},
      {"a stored entry's bytes changed, its CRC-32 kept",
       [](ZipImage& z) {
         ImageEntry& e = entry(z, "logo.bin");
         std::string bytes = e.data;
         bytes[0] = 'A';
         keepCrc(bytes, 1, e.crc);
         test::setContent(e, bytes);
       },
       content(3, "logo.bin", 0),
       // Apply Fix's rewrite read the template's data against its CRC-32,
       // and the rewrite's data has it: not compared byte by byte.
       Expected{}},
      {"a Deflate stream with data after its end",
       [](ZipImage& z) {
         ImageEntry& e = entry(z, "table.dat");
         e.data += '\0';
         e.compressedSize = static_cast<std::uint32_t>(e.data.size());
         e.descriptorCompressedSize = e.compressedSize;
         z.layOut();
       },
       dataError(5, "table.dat")},
      {"a fifth replacement (CALIBRI rewritten)",
       [](ZipImage& z) {
         test::setContent(entry(z, "layout.xml"), "<font face=\"Arial\"/><font face=\"Arial\"/><f>Arial</f>");
         z.layOut();
       },
       content(1, "layout.xml", 32)},
      {"a replacement missed",
       [](ZipImage& z) {
         test::setContent(entry(z, "layout.xml"),
                          "<font face=\"Arial\"/><font face=\"CALIBRI\"/><f>calibri</f>");
         z.layOut();
       },
       content(1, "layout.xml", 45)},
      {"a replacement made in an entry that is not XML",
       [](ZipImage& z) {
         test::setContent(entry(z, "bad\xff.txt"), "Arial");
         z.layOut();
       },
       content(7, "bad\xff.txt", 0)},

      // The entries.
      {"an entry dropped",
       [](ZipImage& z) {
         z.entries.erase(z.entries.begin() + 2);
         z.layOut();
       },
       field(3, "logo.bin", ProofField::kName)},
      {"the last entry dropped",
       [](ZipImage& z) {
         z.entries.pop_back();
         z.layOut();
       },
       missing(7, "bad\xff.txt")},
      {"an entry added",
       [](ZipImage& z) {
         ImageEntry added = entry(z, "logo.bin");
         added.name = added.localName = "extra.bin";
         z.entries.push_back(added);
         z.layOut();
       },
       addedAs(8, "extra.bin")},
      {"two entries swapped",
       [](ZipImage& z) {
         std::swap(z.entries[0], z.entries[1]);
         z.layOut();
       },
       field(1, "layout.xml", ProofField::kName)},

      // The records after the directory.
      {"bytes before the directory",
       [](ZipImage& z) {
         z.beforeDirectory = "x";
         z.layOut();
       },
       end(ProofField::kEndDirOffset)},
      {"the archive comment", [](ZipImage& z) { z.comment = "note"; }, end(ProofField::kEndComment)},
      {"the comment's length past the end", [](ZipImage& z) { z.commentLength = 4; },
       unreadableBy(Kind::kZipCommentLength, "zip: invalid comment length")},
      {"bytes after the end record", [](ZipImage& z) { z.trailer = std::string(3, '\0'); },
       end(ProofField::kEndAfter)},
      {"the disk number", [](ZipImage& z) { z.disk = 1; }, end(ProofField::kEndDisks)},
      {"the directory's disk", [](ZipImage& z) { z.directoryDisk = 1; }, end(ProofField::kEndDisks)},
      {"the entries on this disk", [](ZipImage& z) { z.diskEntries = 6; }, end(ProofField::kEndCount)},
      {"the entry count", [](ZipImage& z) { z.entryCount = 6; }, unreadable},
      {"the directory size", [](ZipImage& z) { z.directorySize += 1; }, end(ProofField::kEndDirSize)},
      {"a Zip64 end record no field needs",
       [](ZipImage& z) {
         z.zip64End = zip64End(z.entries.size(), z.directorySize, z.directoryOffset,
                               z.directoryOffset + z.directorySize);
         z.directoryOffset = 0xFFFFFFFFu;
       },
       end(ProofField::kEndZip64)},
      {"the archive's end cut off", nullptr, unreadable, std::nullopt,
       [](std::string& b) { b.resize(b.size() - 22); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "a.tpf", source);
    ZipImage image = handRewrite();
    if (c.change) c.change(image);
    std::string bytes = image.bytes();
    if (c.bytes) c.bytes(bytes);
    ASSERT_NE(bytes, handRewrite().bytes());
    writeFile(dir / "a.out", bytes);
    const struct {
      ProofScope scope;
      Expected difference;
    } scopes[] = {
        {ProofScope{}, c.difference},
        {ProofScope{.countLeftAlone = false, .everyByte = false}, c.applyFix.value_or(c.difference)}};
    for (const auto& s : scopes) {
      const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out", nullptr, s.scope);
      ASSERT_TRUE(proof) << i18n::say(proof.error());
      SCOPED_TRACE(s.scope.everyByte ? "every byte" : "as Apply Fix proves");
      expectDifference(proof.value(), s.difference);
    }
    // In Chinese, as a front end shows it (the archive readers' errors in
    // the language too): no English word, only the entries' names and the
    // format's own names.
    for (const char* lang : {"zh-CN", "zh-TW"}) {
      const test::LangScope inLang(lang);
      const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out");
      ASSERT_TRUE(proof) << i18n::say(proof.error());
      ASSERT_TRUE(proof.value().difference);
      std::string shown = i18n::say(said(*proof.value().difference), lang);
      ASSERT_FALSE(shown.empty());
      for (const std::string_view name :
           {"extra.bin", "plain.xml", "plain.xmL", "layout.xml", "Zip64", "CRC-32", "ZIP"}) {
        for (std::size_t at; (at = shown.find(name)) != std::string::npos;)
          shown.replace(at, name.size(), " ");
      }
      for (const ImageEntry& e : handRewrite().entries) {
        for (std::size_t at; !e.name.empty() && (at = shown.find(e.name)) != std::string::npos;)
          shown.replace(at, e.name.size(), " ");
      }
      const auto letters = std::adjacent_find(shown.begin(), shown.end(), [](char a, char b) {
        const auto ascii = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
        return ascii(a) && ascii(b);
      });
      EXPECT_EQ(letters, shown.end()) << lang << ": " << shown;
    }
  }
}

// Another reading's texts of the template's XML entries, as a test gives
// them, counting what the proof asks for.
class GivenTexts final : public TemplateTexts {
 public:
  explicit GivenTexts(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}
  bool read(std::size_t, std::string_view name, std::string& text) override {
    ++asked;
    const auto at = texts_.find(std::string(name));
    if (at == texts_.end()) return false;
    text = at->second;
    return true;
  }
  int asked = 0;

 private:
  std::map<std::string, std::string> texts_;
};

// The template's XML texts taken from another reading are held to the
// template's own CRC-32s: a true text proves as the proof's own inflating
// does; a text that is not the template's (the one a faulty reading would
// have rewritten) is passed over for the proof's own, so that a rewrite
// made from it is still caught.
TEST(RewriteProof, TextsOfAnotherReadingAreHeldToTheTemplatesCrc) {
  const std::string layout = "<font face=\"Calibri Light\"/><font face=\"CALIBRI\"/><f>calibri</f>";
  // One byte other, the same length; and its rewrite by the chain.
  std::string other = layout;
  other.replace(other.find("CALIBRI"), 7, "Calibri");
  const std::string otherRewrite = "<font face=\"Arial\"/><font face=\"Arial\"/><f>Arial</f>";
  const std::string layoutDiffers = "entry 1 (layout.xml): its content differs at byte offset 32";
  const struct {
    const char* what;
    std::map<std::string, std::string> texts;
    std::optional<std::string> rewriteOfLayout;  // else the true rewrite
    std::string difference;
  } cases[] = {
      {"the template's own texts",
       {{"layout.xml", layout}, {"zone.XML", "<f>Calibri</f>"}},
       std::nullopt,
       ""},
      {"a text of one byte other", {{"layout.xml", other}}, std::nullopt, ""},
      {"a text cut short", {{"layout.xml", layout.substr(1)}}, std::nullopt, ""},
      {"none given", {}, std::nullopt, ""},
      {"a rewrite of another text, with that text given",
       {{"layout.xml", other}},
       otherRewrite,
       layoutDiffers},
      {"a rewrite of another text, the true one given",
       {{"layout.xml", layout}},
       otherRewrite,
       layoutDiffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "a.tpf", sampleTemplate());
    ZipImage image = handRewrite();
    if (c.rewriteOfLayout) {
      for (ImageEntry& e : image.entries) {
        if (e.name == "layout.xml") test::setContent(e, *c.rewriteOfLayout);
      }
      image.layOut();
    }
    writeFile(dir / "a.out", image.bytes());
    GivenTexts given(c.texts);
    const Result<ProofOutcome> proof =
        proveRewrite(dir / "a.tpf", dir / "a.out", nullptr,
                     {.countLeftAlone = false, .everyByte = false, .texts = &given});
    ASSERT_TRUE(proof) << i18n::say(proof.error());
    EXPECT_EQ(proof.value().difference ? i18n::say(said(*proof.value().difference), "en") : "", c.difference);
    EXPECT_EQ(proof.value().facts.replaced, (std::array<std::int64_t, 4>{1, 1, 0, 1}));
    // Asked for every XML entry of the template, in order, and for no other.
    EXPECT_EQ(given.asked, 3);
  }
}

// The time a rewrite carries over, worked out apart (by a calendar of
// another language): DOS fields out of range carried into the next unit, a
// writer's zone from an extended time (rounded to a quarter of an hour,
// halves up, none beyond -12:00 ... +14:00 or without DOS fields), each kind
// of time field, the last one read. A rewrite with those fields proves.
TEST(RewriteProof, TheCarriedOverTimeOfEveryKind) {
  i18n::setCurrentLang("en");
  const struct {
    const char* what;
    std::uint16_t dosDate, dosTime;
    std::string extra;
    std::uint16_t rewriteDate, rewriteTime;
    std::uint32_t stamp;
  } cases[] = {
      {"month 0", 0x580F, 0x7323, std::string("", 0), 0x578F, 0x7323, 0x657C61C2},
      {"day 0 in a leap year", 0x5860, 0x7323, std::string("", 0), 0x585D, 0x7323, 0x65E093C2},
      {"month 13", 0x59A5, 0x7323, std::string("", 0), 0x5A25, 0x7323, 0x677A9642},
      {"month 15", 0x59E1, 0x7323, std::string("", 0), 0x5A61, 0x7323, 0x67C318C2},
      {"hour 25 and second 62", 0x5875, 0xCF7F, std::string("", 0), 0x5876, 0x1001, 0x65FCE622},
      {"a zone beyond +14:00", 0x5875, 0x7323, std::string("\x55\x54\x05\x00\x01\x02\x2a\xfb\x65", 9), 0x5874,
       0x9323, 0x65FB2A02},
      {"a zone rounded half up", 0x5875, 0x7323, std::string("\x55\x54\x05\x00\x01\x10\xdf\xfb\x65", 9),
       0x5875, 0x7412, 0x65FBDF10},
      {"an extended time before 1980 without DOS fields", 0x0000, 0x0000,
       std::string("\x55\x54\x05\x00\x01\x85\xf4\x03\x00", 9), 0xEC24, 0x0002, 0x0003F485},
      {"an NTFS time before 1970", 0x0000, 0x0000,
       std::string("\x0a\x00\x20\x00\x00\x00\x00\x00\x01\x00\x18\x00\x07\x74\x41\x94\x8c\x77\x9c\x01\x00\x00"
                   "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                   36),
       0xE97B, 0x0003, 0xFDF0A807},
      {"an Info-ZIP Unix time in UTC+5:30", 0x5875, 0x7323,
       std::string("\x55\x58\x08\x00\x00\x00\x00\x00\xea\xf5\xfb\x65", 12), 0x5875, 0x7323, 0x65FBF5EA},
      {"a later time field replaces an earlier", 0x5875, 0x7323,
       std::string("\x55\x54\x05\x00\x01\x42\x43\xfc\x65\x0d\x00\x0c\x00\x00\x00\x00\x00\x7e\x43\xfc\x65\x00"
                   "\x00\x00\x00",
                   25),
       0x5875, 0x7343, 0x65FC437E},
      {"an extended timestamp without its time flag", 0x5875, 0x7323,
       std::string("\x55\x54\x05\x00\x02\x32\x35\xfc\x65", 9), 0x5875, 0x7323, 0x65FC4342},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ZipSpec archive;
    archive.entries = {test::zipEntry("t.bin", "x", 0)};
    archive.entries[0].dosDate = c.dosDate;
    archive.entries[0].dosTime = c.dosTime;
    archive.entries[0].extra = c.extra;
    ImageEntry e;
    e.name = e.localName = "t.bin";
    e.flags = e.localFlags = 8;
    e.dosDate = e.localDate = c.rewriteDate;
    e.dosTime = e.localTime = c.rewriteTime;
    e.extra = e.localExtra = c.extra + stampField(c.stamp);
    e.versionMadeBy = 0x0314;
    e.externalAttrs = 0x81A40000;
    test::setContent(e, "x");
    ZipImage image;
    image.entries = {e};
    image.layOut();
    TempDir dir;
    writeFile(dir / "a.tpf", test::buildZip(archive));
    writeFile(dir / "a.out", image.bytes());
    const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out");
    ASSERT_TRUE(proof) << i18n::say(proof.error());
    expectDifference(proof.value(), Expected{});
  }
}

// A template of 65535 entries, its count in a Zip64 end record: its
// rewrite ends with a Zip64 end record and locator, and the end record's
// count all ones.
TEST(RewriteProof, ARewriteOfManyEntriesEndsWithZip64Records) {
  i18n::setCurrentLang("en");
  constexpr std::size_t kCount = 0xFFFF;
  const auto nameOf = [](std::size_t i) {
    std::string name = std::to_string(i);
    return std::string(5 - name.size(), '0') + name + ".bin";
  };
  test::ZipSpec archive;
  archive.zip64End = true;
  ZipImage rewrite;
  for (std::size_t i = 0; i < kCount; ++i) {
    archive.entries.push_back(test::zipEntry(nameOf(i), "x", 0));
    ImageEntry e;
    e.name = e.localName = nameOf(i);
    e.flags = e.localFlags = 8;
    e.dosDate = e.localDate = 0x5875;
    e.dosTime = e.localTime = 0x7323;
    e.extra = e.localExtra = stampField(kBuilderTime);
    e.versionMadeBy = 0x0314;
    e.externalAttrs = 0x81A40000;
    test::setContent(e, "x");
    rewrite.entries.push_back(e);
  }
  rewrite.layOut();
  ASSERT_EQ(rewrite.entryCount, 0xFFFF);
  const std::uint64_t directoryEnd = std::uint64_t{rewrite.directoryOffset} + rewrite.directorySize;
  rewrite.zip64End = zip64End(kCount, rewrite.directorySize, rewrite.directoryOffset, directoryEnd);
  TempDir dir;
  writeFile(dir / "a.tpf", test::buildZip(archive));
  const struct {
    const char* what;
    std::function<void(ZipImage&)> change;
    Expected difference;
  } cases[] = {
      {"as a rewrite ends", nullptr, Expected{}},
      {"without the Zip64 records", [](ZipImage& z) { z.zip64End.clear(); },
       endExpected(ProofField::kEndZip64)},
      {"the Zip64 end record's version", [](ZipImage& z) { z.zip64End[12] = 46; },
       endExpected(ProofField::kEndZip64)},
      {"the locator's disks", [](ZipImage& z) { z.zip64End[z.zip64End.size() - 4] = 2; },
       endExpected(ProofField::kEndLocator)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipImage image = rewrite;
    if (c.change) c.change(image);
    writeFile(dir / "a.out", image.bytes());
    const Result<ProofOutcome> proof =
        proveRewrite(dir / "a.tpf", dir / "a.out", nullptr, {.countLeftAlone = false, .everyByte = false});
    ASSERT_TRUE(proof) << i18n::say(proof.error());
    expectDifference(proof.value(), c.difference);
  }
}

// Deflate streams that another inflater (libdeflate 1.14) takes and zlib
// refuses: the proof, on zlib, refuses them too, whatever wrote them.
class DeflateBits {
 public:
  void put(std::uint32_t value, int bits) {
    for (int k = 0; k < bits; ++k) push((value >> k) & 1u);
  }
  // A Huffman code, its first bit the code's highest.
  void code(std::uint32_t value, int bits) {
    for (int k = bits - 1; k >= 0; --k) push((value >> k) & 1u);
  }
  // A stored block of data (not the last), from a byte boundary.
  void stored(const std::string& data) {
    put(0, 3);
    while (used_ != 0) push(0);
    put(static_cast<std::uint32_t>(data.size()), 16);
    put(static_cast<std::uint32_t>(~data.size() & 0xFFFF), 16);
    out_ += data;
  }
  // A symbol of the fixed literal/length code.
  void fixed(std::uint32_t symbol) {
    if (symbol < 144)
      code(0x30 + symbol, 8);
    else if (symbol < 256)
      code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
      code(symbol - 256, 7);
    else
      code(0xC0 + symbol - 280, 8);
  }
  std::string bytes() const { return used_ == 0 ? out_ : out_ + static_cast<char>(partial_); }

 private:
  void push(std::uint32_t bit) {
    partial_ = static_cast<unsigned char>(partial_ | (bit << used_));
    if (++used_ == 8) {
      out_ += static_cast<char>(partial_);
      partial_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  unsigned char partial_ = 0;
  int used_ = 0;
};

TEST(RewriteProof, ADeflateStreamOnlyAnotherInflaterTakesIsCaught) {
  i18n::setCurrentLang("en");
  struct StreamCase {
    const char* what;
    std::string stream;
    std::string content;  // what libdeflate makes of it
  };
  const StreamCase cases[] = {
      []() {
        // Length symbol 286, which the format does not define; libdeflate
        // reads it as length 258.
        DeflateBits bits;
        const std::string text = std::string("abcdefgh").append(72, 'h');
        bits.stored(text);
        bits.put(1, 1);  // the last block, fixed codes
        bits.put(1, 2);
        bits.fixed(286);
        bits.code(0, 5);  // distance 1
        bits.fixed(256);
        return StreamCase{"length symbol 286", bits.bytes(), text + std::string(258, 'h')};
      }(),
      []() {
        // Distance symbol 30, which the format does not define: libdeflate
        // reads it as symbol 29 (24577 and more back).
        DeflateBits bits;
        std::string text;
        for (int i = 0; i < 33000; ++i) text += static_cast<char>((i * 7 + i / 251) & 0xFF);
        bits.stored(text);
        bits.put(1, 1);
        bits.put(1, 2);
        bits.fixed(257);  // length 3
        bits.code(30, 5);
        bits.put(0, 14);
        bits.fixed(256);
        return StreamCase{"distance symbol 30", bits.bytes(), text + text.substr(33000 - 24577, 3)};
      }(),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::ZipSpec archive;
    archive.entries = {test::zipEntry("odd.bin", c.content, 8)};
    writeFile(dir / "a.tpf", test::buildZip(archive));
    ImageEntry e;
    e.name = e.localName = "odd.bin";
    e.method = e.localMethod = 8;
    e.flags = e.localFlags = 8;
    e.dosDate = e.localDate = 0x5875;
    e.dosTime = e.localTime = 0x7323;
    e.extra = e.localExtra = stampField(kBuilderTime);
    e.versionMadeBy = 0x0314;
    e.externalAttrs = 0x81A40000;
    test::setContent(e, c.content);
    ZipImage image;
    image.entries = {e};
    image.layOut();
    // Laid out with zlib's stream, it proves: the case differs in its
    // stream alone.
    writeFile(dir / "a.out", image.bytes());
    Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out");
    ASSERT_TRUE(proof) << i18n::say(proof.error());
    EXPECT_TRUE(proof.value().proven()) << i18n::say(said(*proof.value().difference), "en");

    ImageEntry& odd = image.entries[0];
    odd.data = c.stream;
    odd.compressedSize = static_cast<std::uint32_t>(c.stream.size());
    odd.descriptorCompressedSize = odd.compressedSize;
    image.layOut();
    writeFile(dir / "a.out", image.bytes());
    EXPECT_FALSE(test::contentOf(odd));  // zlib refuses it
    proof = proveRewrite(dir / "a.tpf", dir / "a.out");
    ASSERT_TRUE(proof) << i18n::say(proof.error());
    ASSERT_TRUE(proof.value().difference);
    const ProofDifference& d = *proof.value().difference;
    EXPECT_EQ(d.field, ProofField::kData);
    EXPECT_EQ(d.entry, 1u);
    EXPECT_EQ(d.entryName, "odd.bin");
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->kind(), Kind::kFlateCorrupt);
    EXPECT_EQ(
        i18n::say(said(d), "en")
            .rfind("entry 1 (odd.bin): its data cannot be read (flate: corrupt input before offset ", 0),
        0u)
        << i18n::say(said(d), "en");
  }
}

// The entries of an archive as a reader apart from the proof's reads them:
// every field of every record, each entry's data inflated. Two archives
// whose readings are equal hold the same entries, fields and contents.
std::optional<std::string> readingOf(const std::string& bytes) {
  std::optional<ZipImage> image = ZipImage::read(bytes);
  if (!image) return std::nullopt;
  // The image holds every byte of the archive: it writes them back alike.
  if (image->bytes() != bytes) return std::nullopt;
  for (ImageEntry& e : image->entries) {
    std::optional<std::string> content = test::contentOf(e);
    if (!content) return std::nullopt;
    e.data = *content;
  }
  return image->bytes();
}

TEST(RewriteProof, EveryByteOfARewriteFlippedIsCaughtOrHarmless) {
  // Every bit of a rewrite flipped in turn. The proof holds every byte of a
  // rewrite outside its entries' Deflate streams to a value (every header
  // field, every stored byte, and where each record stands), so a flip
  // there is caught. In a Deflate stream, a flip may leave what the stream
  // inflates to as it was (a bit no inflater reads, or a code that stands
  // for the same); such a flip is harmless only when an archive reader of
  // its own reads the flipped archive to the same entries, with the same
  // header fields and contents.
  i18n::setCurrentLang("en");
  TempDir dir;
  writeFile(dir / "a.tpf", sampleTemplate());
  const ZipImage image = handRewrite();
  const std::string rewrite = image.bytes();
  const std::optional<std::string> reading = readingOf(rewrite);
  ASSERT_TRUE(reading);
  // The Deflate streams' bytes: [begin, end) of each.
  std::vector<std::pair<std::size_t, std::size_t>> streams;
  for (const ImageEntry& e : image.entries) {
    const std::size_t begin = e.localOffset + 30 + e.localName.size() + e.localExtra.size();
    if (e.method == 8) streams.emplace_back(begin, begin + e.data.size());
  }
  const auto inStream = [&](std::size_t at) {
    return std::any_of(streams.begin(), streams.end(),
                       [&](const auto& s) { return at >= s.first && at < s.second; });
  };
  std::size_t caught = 0, harmless = 0, streamBits = 0;
  for (std::size_t at = 0; at < rewrite.size(); ++at) {
    if (inStream(at)) streamBits += 8;
    for (int bit = 0; bit < 8; ++bit) {
      std::string bytes = rewrite;
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
      writeFile(dir / "b.out", bytes);
      const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "b.out");
      ASSERT_TRUE(proof) << at;
      if (!proof.value().proven()) {
        ++caught;
        continue;
      }
      ++harmless;
      EXPECT_TRUE(inStream(at)) << "byte " << at << " bit " << bit << " proven, outside every Deflate stream";
      const std::optional<std::string> flipped = readingOf(bytes);
      ASSERT_TRUE(flipped) << "byte " << at << " bit " << bit << " proven but not readable alike";
      EXPECT_EQ(*flipped, *reading) << "byte " << at << " bit " << bit << " proven but read otherwise";
    }
  }
  EXPECT_EQ(caught + harmless, rewrite.size() * 8);
  // Harmless flips only in the streams, and never most of their bits.
  EXPECT_LT(harmless, streamBits / 2) << harmless << " of " << streamBits;
  std::cout << "flips caught: " << caught << ", harmless (in " << streamBits
            << " bits of Deflate streams): " << harmless << "\n";
}

TEST(RewriteProof, TheTemplatesOwnFaultIsAnError) {
  i18n::setCurrentLang("en");
  // A template that cannot be read has no rewrite: the reading's error,
  // naming the template (the reading's own text names no file), from the
  // proof and from the facts alike.
  test::ZipSpec badCrc;
  badCrc.entries = {test::zipEntry("a.xml", "Calibri")};
  badCrc.entries[0].crc = 1;
  test::ZipSpec badMethod;
  badMethod.entries = {test::zipEntry("a.xml", "Calibri", 12)};
  test::ZipSpec short_;
  short_.entries = {test::zipEntry("a.xml", "Calibri", 0)};
  short_.entries[0].uncompressedSize = 9;
  test::ZipSpec badDescriptor;
  badDescriptor.entries = {test::zipEntry("a.xml", "Calibri")};
  badDescriptor.entries[0].descriptor = true;
  badDescriptor.entries[0].descriptorCrc = 2;
  test::ZipSpec badStream;
  badStream.entries = {test::zipEntry("a.xml", "Calibri")};
  badStream.entries[0].rawData = std::string("\xff\xff\xff", 3);
  std::string badComment = test::buildZip(test::ZipSpec{});
  badComment[20] = 9;
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
    bool proofToo;  // the proof, which does not verify the XML text's CRC-32, fails too
  } cases[] = {
      {"not an archive", "not an archive", "zip: not a valid zip file", true},
      {"a comment past the end", badComment, "zip: invalid comment length", true},
      {"an XML entry's CRC-32", test::buildZip(badCrc), "zip: checksum error", false},
      {"an XML entry's data descriptor", test::buildZip(badDescriptor), "zip: checksum error", false},
      {"an unsupported method", test::buildZip(badMethod), "zip: unsupported compression algorithm", true},
      {"an XML entry shorter than its size", test::buildZip(short_), "unexpected EOF", true},
      {"a corrupt Deflate stream", test::buildZip(badStream), "flate: corrupt input before offset 1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "a.tpf", c.bytes);
    writeFile(dir / "a.out", sampleTemplate());
    const std::string expected = nativePathText(dir / "a.tpf") + ": " + c.error;
    const Result<RewriteFacts> facts = rewriteFacts(dir / "a.tpf");
    ASSERT_FALSE(facts);
    EXPECT_EQ(i18n::say(facts.error()), expected);
    const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out");
    if (c.proofToo) {
      ASSERT_FALSE(proof);
      EXPECT_EQ(i18n::say(proof.error()), expected);
    } else {
      ASSERT_TRUE(proof) << i18n::say(proof.error());
      EXPECT_FALSE(proof.value().proven());
    }
  }

  // A rewrite that cannot be read is not a rewrite that differs: the
  // difference says so and carries the reading's error.
  TempDir dir;
  writeFile(dir / "b.tpf", sampleTemplate());
  ASSERT_TRUE(makeDirs(dir / "b.out"));
  const Result<ProofOutcome> unreadable = proveRewrite(dir / "b.tpf", dir / "b.out");
  ASSERT_TRUE(unreadable);
  ASSERT_TRUE(unreadable.value().difference);
  const ProofDifference& d = *unreadable.value().difference;
  EXPECT_EQ(d.field, ProofField::kUnreadable);
  EXPECT_EQ(d.entry, 0u);
  // The reading's own error: the system's, or the archive reader's where the
  // system opens a folder as a file.
  ASSERT_TRUE(d.error);
  EXPECT_NE(d.error->kind(), Kind::kNone);
  EXPECT_EQ(i18n::say(said(d), "en").rfind("it cannot be read as an archive (", 0), 0u)
      << i18n::say(said(d), "en");
}

}  // namespace
}  // namespace fm::engine
