/*
 * Checks how templates, which are zip archives, are listed, scanned for font references and
 * rewritten. Most tests build an archive in memory from entry specs, write it to a temporary
 * folder, run the engine on it and compare the result, which they read back through the zip reader
 * or byte by byte at fixed header offsets. The count, the tally and the rewrite are also held
 * against each other: the tally must foresee what a rewrite leaves behind and fail with the same
 * error. A test that reuses one path for several cases writes the source anew each time.
 */
#include <gtest/gtest.h>

#include "engine/rewrite/templates.h"
#include "i18n/say.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_reader.h"
#include "zip/zip_time.h"

namespace fm::engine {
namespace {

using test::buildZip;
using test::le16;
using test::le32;
using test::readFile;
using test::TempDir;
using test::writeFile;
using test::ZipEntrySpec;
using test::ZipSpec;

// Method 8 is Deflate and 0 is Store. Tests pass 12 where they need a method that the reader
// refuses.
ZipEntrySpec file(std::string name, std::string data, std::uint16_t method = 8) {
  return test::zipEntry(std::move(name), std::move(data), method);
}

// The archive keeps the order of the list, and the tests rely on it when they look at entry 0, 1
// and so on after a rewrite.
std::string zipOf(std::vector<ZipEntrySpec> entries) {
  ZipSpec archive;
  archive.entries = std::move(entries);
  return buildZip(archive);
}

// The entries of an archive file with their contents.
struct Read {
  std::vector<zip::Entry> entries;
  // Runs parallel to entries: contents[i] belongs to entries[i].
  std::vector<std::string> contents;
};

// Failures are reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value. An archive that does not open gives an empty result, so a caller that indexes into it
// must first ASSERT the number of entries.
Read readArchive(const std::string& path) {
  Read read;
  Result<zip::FileSource> source = zip::FileSource::open(path);
  EXPECT_TRUE(source);
  if (!source) return read;
  Result<zip::Reader> reader = zip::Reader::open(source.value());
  EXPECT_TRUE(reader) << i18n::say(reader.error());
  if (!reader) return read;
  // Kept in the result, because the reader and its source end with this function.
  read.entries = reader.value().entries();
  for (const zip::Entry& e : read.entries) {
    Result<std::string> data = reader.value().read(e);
    EXPECT_TRUE(data) << e.name << ": " << i18n::say(data.error());
    // An unreadable entry still adds an empty string; without it the contents of later entries
    // would move down one index.
    read.contents.push_back(data ? data.value() : std::string());
  }
  return read;
}

// ---- templateFiles ----

// The extension in any letter case, as Windows sees it; names in byte order.
TEST(TemplateFiles, ListsTpfNamesInAnyCaseInByteOrder) {
  TempDir root;
  const std::string folder = root / "files\\template";
  // The name must end in the four characters of the extension, dot included: ".tpf" alone
  // qualifies, while "tpf", "i_tpf" and names with something after the extension do not.
  for (const char* name : {"a.tpf", "B.tpf", "c.TPF", "d.Tpf", "REPORT.TPF", ".tpf", "e.tpf.bak", "f.tpfx",
                           "g.tpf.halvoran_tmp", "h.TPF.halvoran_old", "tpf", "i_tpf"}) {
    writeFile(joinPath(folder, name), "");
  }
  // A folder with the extension is listed too, since only the name decides. Opening it as a
  // template fails later, as the Errors test below shows.
  ASSERT_TRUE(makeDirs(joinPath(folder, "x.tpf")));
  // Subfolders are not searched: deep.tpf must be absent from the result.
  ASSERT_TRUE(makeDirs(joinPath(folder, "sub")));
  writeFile(joinPath(folder, "sub\\deep.tpf"), "");
  // In byte order the dot (0x2E) comes before capitals (from 0x41), and these before small letters
  // (from 0x61), so REPORT.TPF stands ahead of a.tpf.
  const std::vector<std::string> expected = {joinPath(folder, ".tpf"),       joinPath(folder, "B.tpf"),
                                             joinPath(folder, "REPORT.TPF"), joinPath(folder, "a.tpf"),
                                             joinPath(folder, "c.TPF"),      joinPath(folder, "d.Tpf"),
                                             joinPath(folder, "x.tpf")};
  EXPECT_EQ(templateFiles(root.path()), expected);
}

// Where the file system tells letter cases apart, two names that differ only
// in case are two templates.
TEST(TemplateFiles, NamesDifferingOnlyInCaseAreTwoTemplates) {
  TempDir root;
  const std::string folder = root / "files\\template";
  writeFile(joinPath(folder, "r.tpf"), "lower");
  writeFile(joinPath(folder, "R.TPF"), "upper");
  // If case is folded, the second write went to the same file and r.tpf now reads "upper"; two
  // separate files keep "lower" and "upper".
  if (readFile(joinPath(folder, "r.tpf")) == "upper") GTEST_SKIP() << "the file system folds letter case";
  EXPECT_EQ(templateFiles(root.path()),
            (std::vector<std::string>{joinPath(folder, "R.TPF"), joinPath(folder, "r.tpf")}));
}

TEST(TemplateFiles, TakesTheFolderLiterallyAndMissingIsEmpty) {
  TempDir dir;
  // Read as a wildcard pattern, "LIS [2]" would match the folder "LIS 2" and list other.tpf
  // instead of R1.tpf.
  const std::string root = dir / "LIS [2]";
  writeFile(root + "\\files\\template\\R1.tpf", "");
  writeFile(dir / "LIS 2\\files\\template\\other.tpf", "");
  EXPECT_EQ(templateFiles(root), std::vector<std::string>{root + "\\files\\template\\R1.tpf"});
  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(templateFiles(dir / "absent").empty());
}

// ---- countProblemFonts ----

TEST(CountProblemFonts, CountsXmlEntriesOnly) {
  TempDir dir;
  writeFile(dir / "t.tpf", zipOf({file("layout.xml", "<f n=\"Calibri\"/><f n=\"CALIBRI\"/>"),
                                  file("docs/Page.XML", "calibri light", 0),
                                  file("layout.txt", "Calibri Calibri"), file("pic/", "", 0)}));
  // Two from layout.xml and one from docs/Page.XML, where "calibri light" is a single reference.
  // The extension .XML counts in capitals, and the two names in layout.txt do not count.
  EXPECT_EQ(countProblemFonts(dir / "t.tpf").value(), 3);
  writeFile(dir / "none.tpf", zipOf({file("a.png", "Calibri")}));
  EXPECT_EQ(countProblemFonts(dir / "none.tpf").value(), 0);
  writeFile(dir / "empty.tpf", zipOf({}));
  // An archive without entries is valid and holds zero references.
  EXPECT_EQ(countProblemFonts(dir / "empty.tpf").value(), 0);
}

TEST(CountProblemFonts, Errors) {
  TempDir dir;
  writeFile(dir / "not.tpf", "not an archive");
  EXPECT_EQ(i18n::say(countProblemFonts(dir / "not.tpf").error()), "zip: not a valid zip file");
  // An unsupported method outside the XML entries is never opened.
  writeFile(dir / "m.tpf", zipOf({file("a.bin", "x", 12), file("a.xml", "Calibri")}));
  EXPECT_EQ(countProblemFonts(dir / "m.tpf").value(), 1);
  // The same method inside an XML entry is an error, because the scan has to read that one.
  writeFile(dir / "mx.tpf", zipOf({file("a.xml", "x", 12)}));
  EXPECT_EQ(i18n::say(countProblemFonts(dir / "mx.tpf").error()), "zip: unsupported compression algorithm");
  ASSERT_TRUE(makeDirs(dir / "x.tpf"));
  EXPECT_FALSE(countProblemFonts(dir / "x.tpf"));
  const Result<std::int64_t> missing = countProblemFonts(dir / "absent.tpf");
  ASSERT_FALSE(missing);
  // Only the start of the message is compared, up to the path and the colon; what follows the
  // colon is left open.
  EXPECT_EQ(i18n::say(missing.error()).rfind("open " + nativePathText(dir / "absent.tpf") + ": ", 0), 0u);
}

TEST(TallyProblemFonts, CountsWhatTheRewriteLeavesAlone) {
  TempDir dir;
  // Five references: three in layout.xml and two in docs/Page.XML. The bytes C4 B0 are the UTF-8
  // form of the dotted capital I, which the scan treats as an i. The literal is split after them
  // because the B of BRI would otherwise be read as one more hex digit.
  writeFile(dir / "t.tpf",
            zipOf({file("layout.xml", "<f n=\"Calibri\"/><f n=\"CALIBRI\"/><f n=\"calibri light\"/>"),
                   file("docs/Page.XML",
                        "CAL\xC4\xB0"
                        "BRI and CaLiBrI",
                        0),
                   file("layout.txt", "CALIBRI"), file("pic/", "", 0)}));
  const Result<ReferenceTally> tally = tallyProblemFonts(dir / "t.tpf");
  ASSERT_TRUE(tally) << i18n::say(tally.error());
  EXPECT_EQ(tally.value().references, countProblemFonts(dir / "t.tpf").value());
  EXPECT_EQ(tally.value().references, 5);
  // CALIBRI, the spelling with the dotted I, and CaLiBrI. The rewrite replaces only Calibri and
  // calibri light here, so 5 - 2 = 3 remain.
  EXPECT_EQ(tally.value().leftAlone, 3);
  // What it leaves alone is what the scan still finds in the rewrite.
  ASSERT_TRUE(patchTemplate(dir / "t.tpf", dir / "out.tpf"));
  EXPECT_EQ(countProblemFonts(dir / "out.tpf").value(), 3);
  EXPECT_EQ(tallyProblemFonts(dir / "out.tpf").value().leftAlone, 3);

  writeFile(dir / "not.tpf", "not an archive");
  EXPECT_EQ(i18n::say(tallyProblemFonts(dir / "not.tpf").error()), "zip: not a valid zip file");
}

// Bytes that pass for an image: no run, no pattern.
std::string imageBytes(std::size_t n) {
  std::string bytes;
  // A fixed start gives the same bytes on every run. It must not be zero: shifts and exclusive ors
  // of zero stay zero, and the whole image would be one run.
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes += static_cast<char>(x & 0xFF);
  }
  return bytes;
}

// Puts a zero byte after each character, so "Ca" becomes 43 00 61 00. This is right for ASCII
// only. The mark is the byte order mark FF FE.
std::string utf16Le(std::string_view ascii, bool mark) {
  std::string bytes = mark ? "\xFF\xFE" : "";
  // The braces build a string of two characters; with parentheses the first argument would be
  // taken as a repeat count.
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// As utf16Le with the bytes of each pair swapped: "Ca" becomes 00 43 00 61, and the mark is FE FF.
std::string utf16Be(std::string_view ascii, bool mark) {
  std::string bytes = mark ? "\xFE\xFF" : "";
  for (const char c : ascii) bytes += std::string{'\0', c};
  return bytes;
}

// The tally reads a template whole, as the rewrite reads it: every entry,
// XML or not, against its CRC-32 and sizes, so that it fails exactly where
// the rewrite would (with the same error), and gives the references in
// UTF-16 entries apart. countProblemFonts still reads only the XML entries.
TEST(TallyProblemFonts, ReadsEveryEntryAndCountsUtf16Apart) {
  const std::string image = imageBytes(4000);
  const std::string xml = "<font name=\"Calibri\"/>";
  // One bit flipped in the stored bytes of an entry; its CRC-32 is the
  // unflipped data's.
  const auto flipped = [&](std::string name, std::uint16_t method) {
    ZipEntrySpec e = file(std::move(name), image, method);
    // For Deflate the flip hits the compressed stream. It may break the decoding or only change
    // the output, so that case accepts any error, while a stored image can only fail its checksum.
    std::string raw = method == 8 ? test::deflateRaw(image) : image;
    // Changes one bit of the middle byte and leaves the length alone, so no size check can catch
    // it first.
    raw[raw.size() / 2] = static_cast<char>(raw[raw.size() / 2] ^ 0x10);
    e.rawData = raw;
    return e;
  };
  // The stream itself is intact and decodes fully; only the comparison with the recorded CRC-32
  // can fail.
  ZipEntrySpec badCrc = file("logo.png", image);
  badCrc.crc = test::crc32Of(image) ^ 1;
  // Holds 1000 bytes but declares 4000, so the declared data runs on past what was stored.
  ZipEntrySpec shortStored = file("logo.png", image, 0);
  shortStored.rawData = image.substr(0, 1000);
  shortStored.compressedSize = image.size();
  // Also the base of the cut archive. An end record without a comment takes 22 bytes, so cutting
  // 30 removes it and a piece of the directory before it.
  const std::string whole = zipOf({file("layout.xml", xml), file("logo.png", image, 0)});
  const std::string layout = "<f n=\"Calibri\"/><f n=\"CALIBRI\"/>";
  const struct {
    const char* name;
    std::string bytes;
    std::string error;  // empty: read whole; "?": some error, the rewrite's
    // The two counts do not overlap. In the case with a little-endian mark, b.xml gives references
    // = 1 and a.xml gives utf16 = 2.
    std::int64_t references = 0, utf16 = 0;
    // Names in archive order, and only of UTF-16 entries that hold a reference: the case naming
    // just Arial expects an empty list.
    std::vector<std::string> utf16Entries = {};
    // The damaged image cases set 1: the tally fails on the image, yet the count never reads it
    // and still finds the one reference in layout.xml.
    std::int64_t counted = -1;  // countProblemFonts where it differs from the tally (-1: none)
  } cases[] = {
      {"whole", whole, "", 1},
      {"a flipped bit in a stored image",
       zipOf({file("layout.xml", xml), flipped("logo.png", 0)}),
       "zip: checksum error",
       0,
       0,
       {},
       1},
      {"a flipped bit in a deflated image",
       zipOf({file("layout.xml", xml), flipped("logo.png", 8)}),
       "?",
       0,
       0,
       {},
       1},
      {"a deflated image that does not match its CRC-32",
       zipOf({file("layout.xml", xml), badCrc}),
       "zip: checksum error",
       0,
       0,
       {},
       1},
      {"a stored image cut short", zipOf({file("layout.xml", xml), shortStored}), "?", 0, 0, {}, 1},
      {"an image compressed by another method",
       zipOf({file("layout.xml", xml), file("logo.png", image, 12)}),
       "zip: unsupported compression algorithm",
       0,
       0,
       {},
       1},
      {"a cut archive", whole.substr(0, whole.size() - 30), "zip: not a valid zip file"},
      {"UTF-16 LE with a mark",
       zipOf({file("a.xml", utf16Le(layout, true)), file("b.xml", xml, 0)}),
       "",
       1,
       2,
       {"a.xml"}},
      {"UTF-16 LE without a mark", zipOf({file("a.xml", utf16Le(layout, false))}), "", 0, 2, {"a.xml"}},
      {"UTF-16 BE with a mark", zipOf({file("p/A.XML", utf16Be(layout, true), 0)}), "", 0, 2, {"p/A.XML"}},
      {"UTF-16 BE without a mark",
       zipOf({file("a.xml", utf16Be(layout, false)), file("b.xml", utf16Be(xml, false))}),
       "",
       0,
       3,
       {"a.xml", "b.xml"}},
      {"UTF-16 naming nothing", zipOf({file("a.xml", utf16Le("<font name=\"Arial\"/>", true))}), "", 0},
      {"UTF-16 outside the XML entries", zipOf({file("a.txt", utf16Le(layout, true))}), "", 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    writeFile(dir / "t.tpf", c.bytes);
    const Result<ReferenceTally> tally = tallyProblemFonts(dir / "t.tpf");
    const Result<std::int64_t> count = countProblemFonts(dir / "t.tpf");
    const Result<std::int64_t> rewrite = patchTemplate(dir / "t.tpf", dir / "out.tpf");
    if (c.error.empty()) {
      ASSERT_TRUE(tally) << c.name << ": " << i18n::say(tally.error());
      EXPECT_EQ(tally.value().references, c.references) << c.name;
      // Stays 0 even where a UTF-16 entry contains CALIBRI: such references are counted under
      // utf16 alone.
      EXPECT_EQ(tally.value().leftAlone, 0) << c.name;
      EXPECT_EQ(tally.value().utf16, c.utf16) << c.name;
      EXPECT_EQ(tally.value().utf16Entries, c.utf16Entries) << c.name;
      EXPECT_TRUE(rewrite) << c.name << ": " << i18n::say(rewrite.error());
      // The rewrite leaves UTF-16 texts as they are: the tally of the
      // rewrite finds the same references in them.
      const Result<ReferenceTally> after = tallyProblemFonts(dir / "out.tpf");
      ASSERT_TRUE(after) << c.name;
      EXPECT_EQ(after.value().utf16, c.utf16) << c.name;
      // The single-byte XML texts in these cases name only "Calibri", which the rewrite replaces,
      // so none remain.
      EXPECT_EQ(after.value().references, 0) << c.name;
    } else {
      ASSERT_FALSE(tally) << c.name;
      ASSERT_FALSE(rewrite) << c.name;
      // Compared for every failing case, also those marked "?", so the tally's error is tied to
      // the rewrite's even where its wording is left open.
      EXPECT_EQ(i18n::say(tally.error()), i18n::say(rewrite.error())) << c.name;
      if (c.error != "?") {
        EXPECT_EQ(i18n::say(tally.error()), c.error) << c.name;
      }
    }
    if (c.counted >= 0) {
      ASSERT_TRUE(count) << c.name << ": " << i18n::say(count.error());
      EXPECT_EQ(count.value(), c.counted) << c.name;
    } else {
      // Without a count of its own, a case expects countProblemFonts to succeed exactly when the
      // tally does; for the cut archive both must fail.
      EXPECT_EQ(static_cast<bool>(count), static_cast<bool>(tally)) << c.name;
      if (count) {
        EXPECT_EQ(count.value(), c.references) << c.name;
      }
    }
    (void)removePath(dir / "out.tpf");
  }
}

// ---- patchTemplate ----

TEST(PatchTemplate, RewritesXmlEntriesAndCountsWhatChanged) {
  TempDir dir;
  writeFile(dir / "t.tpf",
            zipOf({file("layout.xml", "<f n=\"Calibri\"/><f n=\"CALIBRI\"/><f n=\"Calibri Light\"/>"),
                   file("LAYOUT2.XML", "only CALIBRI here", 0), file("layout.txt", "Calibri"),
                   file("img/", "", 0), file("img/a.png", std::string(3000, '\x01'), 0)}));
  const Result<std::int64_t> handled = patchTemplate(dir / "t.tpf", dir / "out\\t.tpf.halvoran_tmp");
  ASSERT_TRUE(handled) << i18n::say(handled.error());
  EXPECT_EQ(handled.value(), 3);  // the changed entry's count, CALIBRI included
  const Read read = readArchive(dir / "out\\t.tpf.halvoran_tmp");
  ASSERT_EQ(read.contents.size(), 5u);
  EXPECT_EQ(read.contents[0], "<f n=\"Arial\"/><f n=\"CALIBRI\"/><f n=\"Arial\"/>");
  // Nothing in this entry can be replaced, so it adds nothing to the total: 3, although a scan of
  // the source would find 4.
  EXPECT_EQ(read.contents[1], "only CALIBRI here");
  EXPECT_EQ(read.contents[2], "Calibri");
  EXPECT_EQ(read.contents[4], std::string(3000, '\x01'));

  // A rewritten template rewrites to the same contents and handles nothing.
  const Result<std::int64_t> again = patchTemplate(dir / "out\\t.tpf.halvoran_tmp", dir / "again.tpf");
  ASSERT_TRUE(again);
  // CALIBRI is still in layout.xml, but an entry that does not change counts for nothing.
  EXPECT_EQ(again.value(), 0);
  EXPECT_EQ(readArchive(dir / "again.tpf").contents, read.contents);
}

TEST(PatchTemplate, AnEmptyArchiveIsOnlyAnEndRecord) {
  TempDir dir;
  writeFile(dir / "e.tpf", zipOf({}));
  ASSERT_EQ(patchTemplate(dir / "e.tpf", dir / "e.out").value(), 0);
  const std::string out = readFile(dir / "e.out");
  // The signature and 18 zero bytes: no entries, a directory of size 0 at offset 0, and no
  // comment. The explicit length 4 belongs to the signature alone.
  EXPECT_EQ(out, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(PatchTemplate, HeaderFieldsOfTheRewrittenArchive) {
  TempDir dir;
  ZipEntrySpec xml = file("layout.xml", "Calibri");
  xml.comment = "entry comment";
  xml.flags = 0x0800 | 0x0002;  // UTF-8 names, maximum compression
  xml.versionMadeBy = 0x0B3F;   // NTFS, 6.3
  xml.externalAttrs = 0x20;
  // A field with an id of its own, a length of 2 and the data "zz". The rewrite must carry it over
  // untouched, ahead of the field it adds.
  xml.extra = std::string("\xCA\xFE\x02\x00zz", 6);
  // The byte FF occurs in no valid UTF-8 text, so the flag that claims a UTF-8 name is false for
  // this entry.
  ZipEntrySpec badName = file("bad\xFF.xml", "x", 0);
  badName.flags = 0x0800;
  ZipEntrySpec folder = file("dir/", "", 8);
  folder.rawData = "";  // declared deflated, but no data
  writeFile(dir / "t.tpf", zipOf({xml, badName, folder}));
  const Result<std::int64_t> patched = patchTemplate(dir / "t.tpf", dir / "o.tpf");
  ASSERT_TRUE(patched) << i18n::say(patched.error());
  const std::string out = readFile(dir / "o.tpf");

  // First entry, local header: CRC and sizes zero, the data descriptor follows.
  ASSERT_EQ(le32(out, 0), 0x04034b50u);
  EXPECT_EQ(le16(out, 4), 20);      // version needed
  // 0x0800 and 0x0002 from the source together with 0x0008, which announces the data descriptor.
  EXPECT_EQ(le16(out, 6), 0x080A);  // flags: carried over, bit 3 set
  EXPECT_EQ(le16(out, 8), 8);       // method
  EXPECT_EQ(le32(out, 14), 0u);
  EXPECT_EQ(le32(out, 18), 0u);
  EXPECT_EQ(le32(out, 22), 0u);
  const std::size_t nameLength = le16(out, 26), extraLength = le16(out, 28);
  EXPECT_EQ(out.substr(30, nameLength), "layout.xml");
  const std::string localExtra = out.substr(30 + nameLength, extraLength);
  // The source's 6 bytes and then 9 for an extended timestamp: id 2, length 2, flags 1, time 4.
  ASSERT_EQ(localExtra.size(), 6u + 9u);
  EXPECT_EQ(localExtra.substr(0, 6), xml.extra);
  // The id 0x5455 and the length 5, both little-endian, then flags with only the modification time
  // present.
  EXPECT_EQ(localExtra.substr(6, 5), std::string("\x55\x54\x05\x00\x01", 5));

  const Read read = readArchive(dir / "o.tpf");
  ASSERT_EQ(read.entries.size(), 3u);
  const zip::Entry& e = read.entries[0];
  EXPECT_EQ(e.comment, "entry comment");
  // The high byte, the host system, is kept from 0x0B3F; the low byte becomes 0x14, version 2.0.
  EXPECT_EQ(e.versionMadeBy, 0x0B14);
  EXPECT_EQ(e.versionNeeded, 20);
  EXPECT_EQ(e.externalAttrs, 0x20u);
  EXPECT_EQ(e.internalAttrs, 0);
  EXPECT_EQ(e.extra, localExtra);
  EXPECT_EQ(e.dosDate, xml.dosDate);  // a DOS-only time keeps its fields
  EXPECT_EQ(e.dosTime, xml.dosTime);
  // The time starts at 11: 6 bytes of the source's field plus 5 of id, length and flags.
  EXPECT_EQ(le32(e.extra, 11), static_cast<std::uint32_t>(zip::dosToUnix(xml.dosDate, xml.dosTime)));
  // The data descriptor after the data, with its signature.
  const std::size_t descriptor = 30 + nameLength + extraLength + static_cast<std::size_t>(e.compressedSize);
  EXPECT_EQ(le32(out, descriptor), 0x08074b50u);
  // After the signature come the CRC-32 and two sizes of 4 bytes each. They must equal the
  // directory's values, as the local header has zeros there.
  EXPECT_EQ(le32(out, descriptor + 4), e.crc32);
  EXPECT_EQ(le32(out, descriptor + 8), e.compressedSize);
  EXPECT_EQ(le32(out, descriptor + 12), e.uncompressedSize);

  EXPECT_EQ(read.entries[1].flags & 0x0800, 0);  // name not valid UTF-8: bit 11 cleared
  const zip::Entry& d = read.entries[2];
  EXPECT_EQ(d.method, 0);  // folders are stored
  EXPECT_EQ(d.flags & 0x0008, 0);
  EXPECT_EQ(d.compressedSize, 0u);
  // A folder has no data descriptor: the central directory follows its header.
  const std::size_t dirHeaderEnd =
      static_cast<std::size_t>(d.localOffset) + 30 + d.name.size() + d.extra.size();
  // The folder is the last entry, so the signature here must be that of a central directory
  // header.
  EXPECT_EQ(le32(out, dirHeaderEnd), 0x02014b50u);
  EXPECT_EQ(le16(out, out.size() - 2), 0);  // no archive comment
}

// However a writer stored a folder entry (Store or an empty Deflate stream,
// with or without a data descriptor), the rewrite stores it with no data and
// no data descriptor, and the entries after it stay intact.
TEST(PatchTemplate, WritesEveryFormOfFolderEntryAsAStoredFolder) {
  for (const std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
    for (const bool descriptor : {false, true}) {
      const std::string where = "method " + std::to_string(method) + (descriptor ? ", descriptor" : "");
      TempDir dir;
      ZipEntrySpec folder = file("d/", "", method);
      folder.descriptor = descriptor;
      writeFile(dir / "t.tpf", zipOf({folder, file("d/a.xml", "Calibri")}));
      EXPECT_EQ(countProblemFonts(dir / "t.tpf").value(), 1) << where;
      const Result<std::int64_t> patched = patchTemplate(dir / "t.tpf", dir / "o.tpf");
      ASSERT_TRUE(patched) << where << ": " << i18n::say(patched.error());
      EXPECT_EQ(patched.value(), 1) << where;
      const std::string out = readFile(dir / "o.tpf");
      const Read read = readArchive(dir / "o.tpf");
      ASSERT_EQ(read.entries.size(), 2u) << where;
      const zip::Entry& d = read.entries[0];
      EXPECT_EQ(d.method, 0) << where;
      EXPECT_EQ(d.flags & 0x0008, 0) << where;
      EXPECT_EQ(d.compressedSize, 0u) << where;
      EXPECT_EQ(d.uncompressedSize, 0u) << where;
      // The next entry's local header follows the folder's header directly.
      EXPECT_EQ(read.entries[1].localOffset, 30 + d.name.size() + d.extra.size()) << where;
      EXPECT_EQ(read.contents[1], "Arial") << where;
    }
  }
}

TEST(PatchTemplate, CarriesTheModificationTimeOver) {
  // Written at UTC+8 on 2024-03-15 14:25:07 local: DOS fields 14:25:06, an
  // extended timestamp of 06:25:07 UTC.
  const std::uint16_t date = static_cast<std::uint16_t>(15 + 3 * 32 + (2024 - 1980) * 512);
  // DOS time packs seconds / 2, minutes * 32 and hours * 2048. Seconds lose their lowest bit: 7 /
  // 2 = 3, read back as 6.
  const std::uint16_t time = static_cast<std::uint16_t>(7 / 2 + 25 * 32 + 14 * 2048);
  const std::uint32_t utc = 1710483907;  // 2024-03-15T06:25:07Z
  std::string ts = std::string("\x55\x54\x05\x00\x01", 5);
  for (int i = 0; i < 4; ++i) ts += static_cast<char>((utc >> (8 * i)) & 0xFF);
  ZipEntrySpec zoned = file("a.xml", "x");
  // The DOS fields run ahead of the extended time by 8 hours less one second. The rewrite must see
  // this as a zone of +8 hours and not as two conflicting times.
  zoned.dosDate = date, zoned.dosTime = time, zoned.extra = ts;
  // DOS fields far off the extended time: no plausible zone, UTC.
  ZipEntrySpec far = zoned;
  far.name = "b.xml";
  far.dosDate = static_cast<std::uint16_t>(1 + 1 * 32 + (2000 - 1980) * 512);
  // No DOS date and time: the extended time in UTC.
  ZipEntrySpec zero = zoned;
  zero.name = "c.xml";
  zero.dosDate = 0, zero.dosTime = 0;
  // Month 0 is December of the year before.
  ZipEntrySpec month0 = file("d.xml", "x");
  // Day 31 of month 0 in 2024 therefore means 2023-12-31.
  month0.dosDate = static_cast<std::uint16_t>(31 + 0 * 32 + (2024 - 1980) * 512);
  month0.dosTime = 0;

  TempDir dir;
  writeFile(dir / "t.tpf", zipOf({zoned, far, zero, month0}));
  ASSERT_TRUE(patchTemplate(dir / "t.tpf", dir / "o.tpf"));
  const Read read = readArchive(dir / "o.tpf");
  ASSERT_EQ(read.entries.size(), 4u);

  const zip::Entry& a = read.entries[0];
  EXPECT_EQ(a.dosDate, date);
  EXPECT_EQ(a.dosTime, time);
  ASSERT_EQ(a.extra.size(), 18u);  // the source's field, then the added one
  EXPECT_EQ(a.extra.substr(0, 9), ts);
  // 9 bytes of the source's field plus 5 of the added one's id, length and flags put the time at
  // 14.
  EXPECT_EQ(le32(a.extra, 14), utc);

  const std::uint16_t utcDate = static_cast<std::uint16_t>(15 + 3 * 32 + (2024 - 1980) * 512);
  // The hour is 6, not 14: with no usable zone the DOS fields are written in UTC.
  const std::uint16_t utcTime = static_cast<std::uint16_t>(7 / 2 + 25 * 32 + 6 * 2048);
  EXPECT_EQ(read.entries[1].dosDate, utcDate);
  EXPECT_EQ(read.entries[1].dosTime, utcTime);
  EXPECT_EQ(read.entries[2].dosDate, utcDate);
  EXPECT_EQ(read.entries[2].dosTime, utcTime);

  const zip::Entry& d = read.entries[3];
  EXPECT_EQ(d.dosDate, static_cast<std::uint16_t>(31 + 12 * 32 + (2023 - 1980) * 512));
  // 1704067200 is the start of 2024 in UTC, and one day is taken off. The source had no extra
  // field, so the added time sits at offset 5.
  EXPECT_EQ(le32(d.extra, 5), 1704067200u - 86400u * 1u);  // 2023-12-31T00:00:00Z
}

TEST(PatchTemplate, NtfsAndUnixTimesCount) {
  const std::uint32_t utc = 1710483907;
  std::string ntfs =
      std::string("\x0a\x00\x20\x00", 4) + std::string(4, '\0') + std::string("\x01\x00\x18\x00", 4);
  // NTFS counts steps of 100 nanoseconds from 1601, and 11644473600 seconds lie between that and
  // 1970. The last term is one step short of a full second, so a conversion that rounds up instead
  // of cutting off would give utc + 1.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(utc) + 11644473600ull) * 10000000ull + 9999999ull;
  for (int i = 0; i < 8; ++i) ntfs += static_cast<char>((ticks >> (8 * i)) & 0xFF);
  // The access and creation times, left at zero, so that taking the wrong one of the three cannot
  // give the expected time.
  ntfs += std::string(16, '\0');
  // The access time comes first and is zero; the modification time follows it.
  std::string unix_ = std::string("\x0d\x00\x08\x00", 4) + std::string(4, '\0');
  for (int i = 0; i < 4; ++i) unix_ += static_cast<char>((utc >> (8 * i)) & 0xFF);
  ZipEntrySpec a = file("a.xml", "x");
  a.extra = ntfs;
  ZipEntrySpec b = file("b.xml", "x");
  b.extra = unix_;
  TempDir dir;
  writeFile(dir / "t.tpf", zipOf({a, b}));
  ASSERT_TRUE(patchTemplate(dir / "t.tpf", dir / "o.tpf"));
  const Read read = readArchive(dir / "o.tpf");
  ASSERT_EQ(read.entries.size(), 2u);
  // Offset 36 + 5 = 41 here and 12 + 5 = 17 below: the source's field in full, then the start of
  // the added one.
  EXPECT_EQ(le32(read.entries[0].extra, ntfs.size() + 5), utc);
  EXPECT_EQ(le32(read.entries[1].extra, unix_.size() + 5), utc);
}

TEST(PatchTemplate, FailuresLeaveNoOutput) {
  TempDir dir;
  ZipEntrySpec crc = file("a.xml", "Calibri");
  // A wrong checksum over sound data, which shows only once the entry has been read.
  crc.crc = 7;
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"not an archive", "not an archive", "zip: not a valid zip file"},
      {"unsupported method outside XML", zipOf({file("a.xml", "Calibri"), file("b.bin", "x", 12)}),
       "zip: unsupported compression algorithm"},
      {"checksum", zipOf({crc}), "zip: checksum error"},
  };
  for (const auto& c : cases) {
    writeFile(dir / "t.tpf", c.bytes);
    // An output from an earlier run is already there, so the check below covers the old file as
    // well as a half-written new one.
    writeFile(dir / "t.tpf.halvoran_tmp", "stale leftover");
    const Result<std::int64_t> result = patchTemplate(dir / "t.tpf", dir / "t.tpf.halvoran_tmp");
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(i18n::say(result.error()), c.error) << c.name;
    // The source must keep its exact bytes whatever goes wrong.
    EXPECT_EQ(readFile(dir / "t.tpf"), c.bytes) << c.name;
    // For a source that is no zip at all, the test leaves open what becomes of the old output.
    if (c.error != "zip: not a valid zip file") {
      EXPECT_FALSE(fileInfo(dir / "t.tpf.halvoran_tmp")) << c.name << ": output left behind";
    }
  }
}

TEST(PatchTemplate, ReplacesAnExistingOutput) {
  TempDir dir;
  writeFile(dir / "t.tpf", zipOf({file("a.xml", "Calibri")}));
  // Far longer than the new archive: if the file were overwritten without being cut, a tail of x
  // bytes would remain behind the end record.
  writeFile(dir / "o.tpf", std::string(100000, 'x'));
  ASSERT_EQ(patchTemplate(dir / "t.tpf", dir / "o.tpf").value(), 1);
  EXPECT_EQ(readArchive(dir / "o.tpf").contents, std::vector<std::string>{"Arial"});
}

}  // namespace
}  // namespace fm::engine
