/*
 * Builds small archives in memory, opens each through a MemorySource and checks what the reader
 * gives back: entry names, sizes and content, or the exact text of an error. An archive starts as
 * a ZipSpec whose entries can be given false sizes, checksums, raw data or record fields, and
 * buildZip turns it into bytes. The damage tests pass those bytes to firstError, which folds
 * opening and reading into one string, so a case is only bytes and expected text. The tests for
 * good archives use the Reader directly, as they need the entries too. Sources are declared before
 * their readers and so outlive them.
 */
#include <gtest/gtest.h>

#include "i18n/say.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_reader.h"

namespace fm::zip {
namespace {

using test::buildZip;
using test::ZipEntrySpec;
using test::ZipSpec;

// Opens the archive bytes and reads every entry: the first error's text, or
// "" when all went well.
std::string firstError(const std::string& bytes) {
  // Opening and reading fold into one result, so a caller can't tell from it which step failed.
  // Reading stops at the first bad entry, and later ones are not tried.
  MemorySource source(bytes);
  Result<Reader> reader = Reader::open(source);
  if (!reader) return i18n::say(reader.error());
  for (const Entry& entry : reader.value().entries()) {
    Result<std::string> data = reader.value().read(entry);
    if (!data) return i18n::say(data.error());
  }
  // An archive that opens and has no entries ends here too, so "" does not prove that any content
  // was read.
  return "";
}

// Method 8 is Deflate and 0 is stored, the ZIP format's own numbers; folders and image data in
// these tests pass 0.
ZipEntrySpec file(std::string name, std::string data, std::uint16_t method = 8) {
  return test::zipEntry(std::move(name), std::move(data), method);
}

TEST(ZipReader, ReadsEntriesInDirectoryOrder) {
  ZipSpec archive;
  archive.entries.push_back(file("b.xml", "<font>Calibri</font>"));
  // The trailing slash is what makes an entry a folder in a ZIP archive; isDir() is checked on
  // this one below.
  archive.entries.push_back(file("a/", "", 0));
  archive.entries.push_back(file("a/image.png", std::string(5000, '\x89'), 0));
  ZipEntrySpec streamed = file("streamed.xml", std::string(100000, 'x'));
  streamed.descriptor = true;
  archive.entries.push_back(streamed);
  ZipEntrySpec unsigned_ = file("nosig.xml", "data");
  unsigned_.descriptor = true;
  // The ZIP format lets a writer leave out the signature before a data descriptor, so the reader
  // must accept both forms. This entry has the form without it, and streamed above keeps the
  // builder's default.
  unsigned_.descriptorSignature = false;
  archive.entries.push_back(unsigned_);
  // 65535 is the most the 16-bit comment length can hold. It puts the end record as far from the
  // end of the file as the format allows, so a reader that searches back over a shorter range
  // would not find it.
  archive.comment = std::string(65535, 'c');
  const std::string bytes = buildZip(archive);

  MemorySource source(bytes);
  Result<Reader> reader = Reader::open(source);
  ASSERT_TRUE(reader) << i18n::say(reader.error());
  const std::vector<Entry>& entries = reader.value().entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, "b.xml");
  EXPECT_TRUE(entries[1].isDir());
  EXPECT_EQ(reader.value().read(entries[0]).value(), "<font>Calibri</font>");
  EXPECT_EQ(reader.value().read(entries[1]).value(), "");
  EXPECT_EQ(reader.value().read(entries[2]).value(), std::string(5000, '\x89'));
  EXPECT_EQ(reader.value().read(entries[3]).value(), std::string(100000, 'x'));
  EXPECT_EQ(reader.value().read(entries[4]).value(), "data");
}

// The inflater may hold output that did not fit its room after it took the
// last input; entries whose content ends near the reader's buffer sizes
// (1 MiB doubling, 256 KiB rooms, 64 KiB input chunks) must still read whole.
TEST(ZipReader, ReadsDeflatedEntriesEndingAtBufferEdges) {
  const std::string calibri = "<f n=\"Calibri\"/>";
  // The fixed start value makes the noise the same in every run. The lambda holds seed by
  // reference, so each call goes on where the last one stopped and gives other bytes.
  std::uint32_t seed = 12345;
  const auto noise = [&seed](std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 23 to 30 of the state, since the low bits of such a generator repeat after
      // short periods and would compress well.
      c = static_cast<char>(seed >> 23);
    }
    return bytes;
  };
  // maxSize limits the work for each kind: noise hardly compresses and stops near 2 MiB, while
  // spaces go up to 16 MiB.
  const struct {
    const char* kind;
    std::size_t maxSize;
  } kinds[] = {{"spaces", 16u << 20}, {"text", 4u << 20}, {"noise", 2u << 20}};
  for (const auto& kind : kinds) {
    for (const std::size_t mib : {1u, 2u, 3u, 4u, 8u, 16u}) {
      for (const long delta : {-4096L, -16L, -1L, 0L, 1L, 2L, 16L, 4096L}) {
        // The sum is done in signed long so that a negative delta subtracts: 1 MiB with -4096
        // gives 1044480.
        const std::size_t size = static_cast<std::size_t>(static_cast<long>(mib << 20) + delta);
        // The extra 4096 keeps the largest delta at the limit itself. For noise, 2 MiB + 4096
        // still runs, and the next smallest size, 3 MiB - 4096, is skipped.
        if (size > kind.maxSize + 4096) continue;
        std::string content;
        if (kind.kind == std::string("spaces")) {
          // The smallest size is 1044480 and calibri has 16 characters, so the subtraction can't
          // wrap below zero.
          content = calibri + std::string(size - calibri.size(), ' ');
        } else if (kind.kind == std::string("text")) {
          while (content.size() < size)
            content += "<font name=\"Calibri\" size=\"" + std::to_string(content.size()) + "\"/>\n";
          // The loop adds whole lines and overshoots; the cut brings the content to the exact size
          // under test.
          content.resize(size);
        } else {
          content = noise(size);
        }
        for (const int level : {1, 6, 9}) {
          ZipEntrySpec e = file("a.xml", content);
          // The stream is made here and not by the builder, so that the same content is read from
          // streams of three compression levels, whose blocks end at different places.
          e.rawData = test::deflateRaw(content, level);
          ZipSpec archive;
          archive.entries.push_back(e);
          const std::string bytes = buildZip(archive);
          MemorySource source(bytes);
          Result<Reader> reader = Reader::open(source);
          ASSERT_TRUE(reader) << i18n::say(reader.error());
          Result<std::string> data = reader.value().read(reader.value().entries()[0]);
          ASSERT_TRUE(data) << kind.kind << " " << size << " level " << level << ": "
                            << i18n::say(data.error());
          // Compared inside EXPECT_TRUE so that a mismatch prints the kind, size and level instead
          // of megabytes of content.
          EXPECT_TRUE(data.value() == content) << kind.kind << " " << size << " level " << level;
        }
      }
    }
  }
}

// Folder entries as writers make them: stored or as an empty Deflate stream,
// with or without a data descriptor after their empty data. The entry after
// the folder must read as well.
TEST(ZipReader, ReadsFolderEntriesOfEveryForm) {
  // Two methods with and without a descriptor make four archives; where names the combination in
  // each failure message.
  for (const std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
    for (const bool descriptor : {false, true}) {
      ZipEntrySpec folder = file("d/", "", method);
      folder.descriptor = descriptor;
      ZipSpec archive;
      archive.entries.push_back(folder);
      archive.entries.push_back(file("d/a.xml", "Calibri"));
      const std::string bytes = buildZip(archive);
      const std::string where = "method " + std::to_string(method) + (descriptor ? ", descriptor" : "");
      MemorySource source(bytes);
      Result<Reader> reader = Reader::open(source);
      ASSERT_TRUE(reader) << where << ": " << i18n::say(reader.error());
      const std::vector<Entry>& entries = reader.value().entries();
      ASSERT_EQ(entries.size(), 2u);
      if (method == 8) {
        // An empty Deflate stream still takes two bytes, 03 00: a final block with fixed codes
        // that holds only the end-of-block code. A folder may therefore have compressed data and
        // yet no content.
        EXPECT_EQ(entries[0].compressedSize, 2u) << where;
      }
      Result<std::string> empty = reader.value().read(entries[0]);
      ASSERT_TRUE(empty) << where << ": " << i18n::say(empty.error());
      EXPECT_EQ(empty.value(), "") << where;
      EXPECT_EQ(reader.value().read(entries[1]).value(), "Calibri") << where;
    }
  }
}

TEST(ZipReader, ReadsZip64Records) {
  ZipSpec archive;
  ZipEntrySpec e = file("big.xml", "Calibri");
  // Both Zip64 switches are set on an entry of 7 bytes, so the test needs no archive of more than
  // 4 GiB to reach these records.
  e.zip64 = true;
  archive.entries.push_back(e);
  archive.zip64End = true;
  const std::string bytes = buildZip(archive);
  MemorySource source(bytes);
  Result<Reader> reader = Reader::open(source);
  ASSERT_TRUE(reader) << i18n::say(reader.error());
  ASSERT_EQ(reader.value().entries().size(), 1u);
  EXPECT_EQ(reader.value().entries()[0].uncompressedSize, 7u);
  EXPECT_EQ(reader.value().read(reader.value().entries()[0]).value(), "Calibri");
}

// Each case damages one thing in an otherwise good archive, so the expected text belongs to that
// damage alone. The unchanged archive runs as the first case, to show that the base itself reads
// without an error.
TEST(ZipReader, EveryDamageEndsInItsErrorText) {
  const std::string kFormat = "zip: not a valid zip file";
  const std::string kEof = "unexpected EOF";
  const auto one = [](ZipEntrySpec e) {
    ZipSpec archive;
    archive.entries.push_back(std::move(e));
    return buildZip(archive);
  };
  const std::string good = one(file("a.xml", "Calibri Calibri Calibri"));
  std::string badComment = good;
  // The end record finishes with the comment length in two bytes, low byte first, so size() - 2 is
  // the low byte when there is no comment.
  badComment[badComment.size() - 2] = 5;  // comment length 5, no comment
  std::string badLocal = good;
  // The first local header starts at byte 0, and this breaks its signature while the central
  // directory stays as it was.
  badLocal[0] = 'X';

  ZipEntrySpec method = file("a.xml", "x", 99);
  ZipEntrySpec crc = file("a.xml", "content");
  crc.crc = 0x12345678;
  ZipEntrySpec zeroCrc = file("a.xml", "content");
  // A recorded checksum of 0 must be compared like any other value and not be taken as "no
  // checksum given".
  zeroCrc.crc = 0;
  ZipEntrySpec shortStore = file("a.xml", "content", 0);
  // The stored data has 7 bytes. Declaring 10 runs out of data and must end in kEof; declaring 3,
  // as longStore does, leaves data over and must end in kFormat.
  shortStore.uncompressedSize = 10;
  ZipEntrySpec longStore = file("a.xml", "content", 0);
  longStore.uncompressedSize = 3;
  ZipEntrySpec bomb = file("a.xml", std::string(10u << 20, 'a'));
  // Ten MiB of one letter deflate to very little. With 1000 bytes declared, the reader must refuse
  // the surplus output and not hand it over.
  bomb.uncompressedSize = 1000;
  ZipEntrySpec truncated = file("a.xml", std::string(10000, 'q'));
  truncated.rawData = test::deflateRaw(std::string(10000, 'q')).substr(0, 10);
  ZipEntrySpec corrupt = file("a.xml", "abc");
  // In the first byte 0xff the lowest bit marks the block as final and the next two give type 3,
  // which Deflate reserves, so the stream is corrupt from its start.
  corrupt.rawData = std::string("\xff\xff\xff\xff", 4);
  ZipEntrySpec dirWithData = file("folder/", "xx", 0);
  ZipEntrySpec descriptorCrc = file("a.xml", "content");
  descriptorCrc.descriptor = true;
  // Only the descriptor's checksum is changed, so the error shows that the reader checks this copy
  // as well.
  descriptorCrc.descriptorCrc = 1;
  ZipEntrySpec huge = file("a.xml", "x");
  // The declared size alone must cause the refusal: the entry really holds one byte, and the test
  // needs no large buffer.
  huge.uncompressedSize = kMaxEntrySize + 1;

  ZipSpec tooMany;
  tooMany.entries.push_back(file("a.xml", "x"));
  tooMany.declaredCount = 2;
  ZipSpec farDirectory;
  farDirectory.entries.push_back(file("a.xml", "x"));
  // About 2 GiB into an archive that is far smaller, so the directory would start past its end.
  farDirectory.directoryOffset = 0x7FFFFFFF;
  ZipSpec impossibleCount;
  // 65534 is the largest 16-bit count that is not the Zip64 marker 0xFFFF, and the archive has no
  // entries at all.
  impossibleCount.declaredCount = 0xFFFE;

  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"good", good, ""},
      {"not an archive", "hello, this is no zip archive at all", kFormat},
      {"empty file", "", kFormat},
      {"truncated end", good.substr(0, good.size() - 5), kFormat},
      {"comment past the end", badComment, "zip: invalid comment length"},
      {"damaged local header", badLocal, kFormat},
      {"unsupported method", one(method), "zip: unsupported compression algorithm"},
      {"checksum", one(crc), "zip: checksum error"},
      {"zero checksum recorded", one(zeroCrc), "zip: checksum error"},
      {"stored data shorter than declared", one(shortStore), kEof},
      {"stored data longer than declared", one(longStore), kFormat},
      {"deflate bomb", one(bomb), kFormat},
      {"truncated deflate data", one(truncated), kEof},
      {"folder with content", one(dirWithData), kFormat},
      {"data descriptor checksum", one(descriptorCrc), "zip: checksum error"},
      {"entry too large to hold", one(huge),
       "zip: entry too large: a.xml (" + std::to_string(kMaxEntrySize + 1) + " bytes)"},
      {"more entries declared", buildZip(tooMany), kFormat},
      {"directory outside the file", buildZip(farDirectory), kFormat},
      {"impossible entry count", buildZip(impossibleCount), kFormat},
  };
  for (const auto& c : cases) EXPECT_EQ(firstError(c.bytes), c.error) << c.name;

  const std::string flate = firstError(one(corrupt));
  // rfind with position 0 tests for a prefix. The offset is left open here; the next test pins it
  // down.
  EXPECT_EQ(flate.rfind("flate: corrupt input before offset ", 0), 0u) << flate;
}

TEST(ZipReader, CorruptDeflateReportsTheOffsetInTheEntrysData) {
  // A valid stored block of 5 bytes, then a block with the reserved type 3.
  ZipEntrySpec e = file("a.xml", "hello");
  // The length 11 is given because the literal contains zero bytes, at which the string would
  // otherwise end. The bytes are 1 block header, 2 of length, 2 of its complement, 5 of data and
  // the 07 that opens a final block of type 3. The expected offset 11 therefore counts the bad
  // byte itself.
  e.rawData = std::string(
      "\x00\x05\x00\xfa\xff"
      "hello"
      "\x07",
      11);
  // More than the 5 bytes the first block gives, so the declared size is not reached before the
  // corrupt block.
  e.uncompressedSize = 100;
  ZipSpec archive;
  archive.entries.push_back(e);
  EXPECT_EQ(firstError(buildZip(archive)), "flate: corrupt input before offset 11");
}

// Deflated entries within the bound of the whole-buffer inflater end as the
// streaming inflater ends them: the same content, or the same error with the
// same offset into the entry's data.
TEST(ZipReader, WholeBufferInflateEndsAsTheStreamingOneDoes) {
  std::string text;
  while (text.size() < 300000)
    text += "<font name=\"Calibri\" size=\"" + std::to_string(text.size() % 977) + "\"/>\n";
  const std::string stream = test::deflateRaw(text);
  // Three full stored blocks of 65535 bytes, not final, then a block of
  // the reserved type 3: corrupt at its first byte, past the streaming
  // reader's 64 KiB input chunks.
  std::string stored;
  // Each block is 5 + 65535 = 65540 bytes long, so three make 196620. The 07 added to reserved is
  // byte 196621, the offset expected below.
  for (int i = 0; i < 3; ++i) stored += std::string("\x00\xff\xff\x00\x00", 5) + std::string(65535, 'a');
  const std::string reserved = stored + "\x07";
  const std::string kFormat = "zip: not a valid zip file";
  const std::string kEof = "unexpected EOF";
  const struct {
    const char* name;
    std::string raw;
    // The declared size decides which error comes first. The three stored blocks hold 196605
    // bytes: with 262140 declared the reader gets to the reserved block and reports its offset,
    // with 131070 the surplus output ends the read earlier in kFormat.
    std::uint64_t declared;
    std::string error;
  } cases[] = {
      {"a whole stream", stream, text.size(), ""},
      {"a stream followed by other bytes in the entry's data", stream + "trailing bytes", text.size(), ""},
      {"an empty stream", std::string("\x03\x00", 2), 0, ""},
      {"a stream shorter than declared", stream, text.size() + 1, kEof},
      {"a stream longer than declared", stream, text.size() - 1, kFormat},
      {"a stream with data, declared empty", stream, 0, kFormat},
      {"a stream cut in the middle", stream.substr(0, stream.size() / 2), text.size(), kEof},
      {"a stream without its last byte", stream.substr(0, stream.size() - 1), text.size(), kEof},
      {"stored blocks without a final one", stored, 3 * 65535, kEof},
      {"a reserved block type after stored blocks", reserved, 4 * 65535,
       "flate: corrupt input before offset 196621"},
      {"a reserved block type after more than declared", reserved, 2 * 65535, kFormat},
  };
  for (const auto& c : cases) {
    // A case that should succeed needs the decoded text as its data so that the checksum matches.
    // Failing cases carry just "x", as their expected error is not the checksum's.
    ZipEntrySpec e =
        file("a.xml", c.error.empty() ? text.substr(0, static_cast<std::size_t>(c.declared)) : "x");
    e.rawData = c.raw;
    e.uncompressedSize = c.declared;
    ZipSpec archive;
    archive.entries.push_back(e);
    const std::string bytes = buildZip(archive);
    EXPECT_EQ(firstError(bytes), c.error) << c.name;
    // firstError drops the content, so successful cases are opened again to compare it.
    if (c.error.empty()) {
      MemorySource source(bytes);
      Result<Reader> reader = Reader::open(source);
      ASSERT_TRUE(reader) << c.name;
      EXPECT_TRUE(reader.value().read(reader.value().entries()[0]).value() ==
                  text.substr(0, static_cast<std::size_t>(c.declared)))
          << c.name;
    }
  }
}

// Nothing is asserted about the results, since a flipped bit may leave the archive readable. The
// test fails only if the reader crashes or does not come back.
TEST(ZipReader, SurvivesEveryTruncationAndByteFlip) {
  ZipSpec archive;
  archive.entries.push_back(file("a.xml", "<font name=\"Calibri\"/>"));
  archive.entries.push_back(file("b/", "", 0));
  ZipEntrySpec streamed = file("c.xml", std::string(3000, 'z'));
  streamed.descriptor = true;
  archive.entries.push_back(streamed);
  const std::string bytes = buildZip(archive);
  // Lengths run from 0 to one byte less than the whole archive.
  for (std::size_t n = 0; n < bytes.size(); ++n) (void)firstError(bytes.substr(0, n));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Flips the lowest bit, the highest bit and then all bits of each byte in turn, always from a
    // fresh copy.
    for (const int flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ flip);
      (void)firstError(damaged);
    }
  }
}

}  // namespace
}  // namespace fm::zip
