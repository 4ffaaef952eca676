// Entries at the reader's size cap (256 MiB in 32-bit programs, 1 GiB in
// 64-bit ones) and archives whose records lie beyond 4 GiB: the sizes and
// offsets that 32-bit arithmetic would get wrong. The large entries are
// Deflate streams of zeros, a few hundred KiB each.

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "engine/operations/operations.h"
#include "engine/rewrite/templates.h"
#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/install.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"

namespace fm::zip {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;
constexpr bool k32Bit = sizeof(void*) == 4;

// An entry of size zero bytes (size a whole number of MiB, or one more),
// deflated, with its true CRC-32 and sizes.
test::ZipEntrySpec zeros(std::string name, std::uint64_t size) {
  const std::string chunk(kMiB, '\0');
  const std::string tail(static_cast<std::size_t>(size % kMiB), '\0');
  test::ZipEntrySpec e = test::zipEntry(std::move(name), "");
  e.rawData = test::deflateRepeated(chunk, size / kMiB, tail);
  e.crc = test::crc32Repeated(chunk, size / kMiB, tail);
  e.uncompressedSize = size;
  return e;
}

std::string tooLarge(const std::string& name, std::uint64_t size) {
  return "zip: entry too large: " + name + " (" + std::to_string(size) + " bytes)";
}

TEST(EntrySize, AFileEntryOverTheCapIsRefusedByNameAndSize) {
  test::ZipSpec archive;
  archive.entries = {test::zipEntry("layout.xml", "Calibri"), zeros("photo.bin", kMaxEntrySize + 1)};
  const std::string bytes = test::buildZip(archive);
  EXPECT_LT(bytes.size(), kMaxEntrySize / 500);
  MemorySource source(bytes);
  Result<Reader> reader = Reader::open(source);
  ASSERT_FALSE(reader);
  EXPECT_EQ(i18n::say(reader.error()), tooLarge("photo.bin", kMaxEntrySize + 1));

  // A folder that declares content is damaged, whatever its size.
  test::ZipEntrySpec folder = test::zipEntry("images/", "", 0);
  folder.uncompressedSize = kMaxEntrySize + 1;
  test::ZipSpec withFolder;
  withFolder.entries = {folder};
  const std::string folderBytes = test::buildZip(withFolder);
  MemorySource folderSource(folderBytes);
  Result<Reader> folderReader = Reader::open(folderSource);
  ASSERT_TRUE(folderReader) << i18n::say(folderReader.error());
  Result<std::string> read = folderReader.value().read(folderReader.value().entries()[0]);
  ASSERT_FALSE(read);
  EXPECT_EQ(i18n::say(read.error()), "zip: not a valid zip file");
}

// The largest entry there may be is read, byte for byte; in 64-bit programs
// that takes 1 GiB, so only 32-bit programs read it.
TEST(EntrySize, AnEntryAtTheCapIsRead) {
  if (!k32Bit) GTEST_SKIP() << "reads the 256 MiB cap of 32-bit programs only";
  test::ZipSpec archive;
  archive.entries = {zeros("photo.bin", kMaxEntrySize)};
  const std::string bytes = test::buildZip(archive);
  MemorySource source(bytes);
  Result<Reader> reader = Reader::open(source);
  ASSERT_TRUE(reader) << i18n::say(reader.error());
  std::string out;
  const Status read = reader.value().readInto(reader.value().entries()[0], out);
  ASSERT_TRUE(read) << i18n::say(read.error());
  ASSERT_EQ(out.size(), kMaxEntrySize);
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

// Scan finds an entry over the cap from the directory alone, also in a
// template whose XML entries are small; so Apply Fix stops in its scan
// pass, before it backs up or rewrites any template.
TEST(EntrySize, ScanAndApplyStopAtAnEntryOverTheCap) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  test::ZipSpec big;
  big.entries = {test::zipEntry("layout.xml", "<font>Calibri</font>"), zeros("photo.bin", kMaxEntrySize + 1)};
  install.addTemplateBytes("b.tpf", test::buildZip(big));
  const auto before = install.snapshot();

  const std::string error = tooLarge("photo.bin", kMaxEntrySize + 1);
  Result<std::int64_t> count = engine::countProblemFonts(install.templatePath("b.tpf"));
  ASSERT_FALSE(count);
  EXPECT_EQ(i18n::say(count.error()), error);
  Result<engine::ReferenceTally> tally = engine::tallyProblemFonts(install.templatePath("b.tpf"));
  ASSERT_FALSE(tally);
  EXPECT_EQ(i18n::say(tally.error()), error);

  Result<Message> report = engine::applyFontmend();
  ASSERT_FALSE(report);
  EXPECT_EQ(i18n::say(report.error()), "Failed to read template b.tpf: " + error);
  EXPECT_EQ(install.snapshot(), before);
}

// ---- Archives larger than 4 GiB (sparse files) ----

void put16(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Placed {
  std::string name;
  std::string data;  // stored
  std::uint64_t offset;
};

// Writes a stored archive with each entry's local record at its offset, and
// the central directory at directoryOffset, followed by the Zip64 end
// record, its locator and an end record that points to them. The file is
// sparse: only the records take room on the disk.
void writeSparseZip(const std::string& path, const std::vector<Placed>& entries,
                    std::uint64_t directoryOffset) {
  std::ofstream out(nativePathText(path), std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out);
  std::string directory;
  for (const Placed& e : entries) {
    const std::uint32_t crc = test::crc32Of(e.data);
    std::string local;
    put32(local, kLocalHeaderSig);
    put16(local, 45);
    put16(local, 0);
    put16(local, kStore);
    put16(local, 0);
    put16(local, 0x5875);
    put32(local, crc);
    put32(local, e.data.size());
    put32(local, e.data.size());
    put16(local, e.name.size());
    put16(local, 0);
    local += e.name;
    local += e.data;
    out.seekp(static_cast<std::streamoff>(e.offset));
    out.write(local.data(), static_cast<std::streamsize>(local.size()));

    const bool far = e.offset >= 0xFFFFFFFFu;
    put32(directory, kCentralHeaderSig);
    put16(directory, 0x032D);
    put16(directory, 45);
    put16(directory, 0);
    put16(directory, kStore);
    put16(directory, 0);
    put16(directory, 0x5875);
    put32(directory, crc);
    put32(directory, e.data.size());
    put32(directory, e.data.size());
    put16(directory, e.name.size());
    put16(directory, far ? 12 : 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0x81A40000);
    put32(directory, far ? 0xFFFFFFFFu : e.offset);
    directory += e.name;
    if (far) {
      put16(directory, 0x0001);
      put16(directory, 8);
      put64(directory, e.offset);
    }
  }
  std::string tail = directory;
  const std::uint64_t end64 = directoryOffset + directory.size();
  put32(tail, kZip64EndSig);
  put64(tail, kZip64EndSize - 12);
  put16(tail, 45);
  put16(tail, 45);
  put32(tail, 0);
  put32(tail, 0);
  put64(tail, entries.size());
  put64(tail, entries.size());
  put64(tail, directory.size());
  put64(tail, directoryOffset);
  put32(tail, kZip64LocatorSig);
  put32(tail, 0);
  put64(tail, end64);
  put32(tail, 1);
  put32(tail, kEndSig);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, entries.size());
  put16(tail, entries.size());
  put32(tail, directory.size());
  put32(tail, 0xFFFFFFFFu);
  put16(tail, 0);
  out.seekp(static_cast<std::streamoff>(directoryOffset));
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  ASSERT_TRUE(out.good());
}

// Offsets just past 4 GiB and past 8 GiB: 32-bit arithmetic would read the
// records at their offsets modulo 4 GiB, where the file holds zeros.
TEST(EntrySize, Zip64RecordsBeyond4GiBAreReadAndRewritten) {
  test::TempDir dir;
  const std::string path = dir / "far.tpf";
  const std::uint64_t g4 = std::uint64_t{1} << 32;
  const std::vector<Placed> entries = {
      {"near.xml", "<font name=\"Calibri\"/>", 0},
      {"far.xml", "<font name=\"Calibri Light\"/><font name=\"calibri\"/>", g4 + 4096},
  };
  writeSparseZip(path, entries, 2 * g4 + 100);
  Result<FileInfo> info = fileInfo(path);
  ASSERT_TRUE(info) << i18n::say(info.error());

  Result<FileSource> file = FileSource::open(path);
  ASSERT_TRUE(file) << i18n::say(file.error());
  ASSERT_GT(file.value().size(), 2 * g4);
  Result<Reader> reader = Reader::open(file.value());
  ASSERT_TRUE(reader) << i18n::say(reader.error());
  ASSERT_EQ(reader.value().entries().size(), 2u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = reader.value().entries()[i];
    EXPECT_EQ(entry.name, entries[i].name);
    EXPECT_EQ(entry.localOffset, entries[i].offset);
    Result<std::string> data = reader.value().read(entry);
    ASSERT_TRUE(data) << entry.name << ": " << i18n::say(data.error());
    EXPECT_EQ(data.value(), entries[i].data);
  }

  Result<std::int64_t> count = engine::countProblemFonts(path);
  ASSERT_TRUE(count) << i18n::say(count.error());
  EXPECT_EQ(count.value(), 3);
  // The rewrite packs the entries together: a small archive.
  const std::string rewritten = dir / "rewritten.tpf";
  Result<std::int64_t> handled = engine::patchTemplate(path, rewritten);
  ASSERT_TRUE(handled) << i18n::say(handled.error());
  EXPECT_EQ(handled.value(), 3);
  Result<FileSource> again = FileSource::open(rewritten);
  ASSERT_TRUE(again);
  EXPECT_LT(again.value().size(), 4096u);
  Result<Reader> reread = Reader::open(again.value());
  ASSERT_TRUE(reread) << i18n::say(reread.error());
  EXPECT_EQ(reread.value().read(reread.value().entries()[1]).value(),
            "<font name=\"Arial\"/><font name=\"Arial\"/>");
}

}  // namespace
}  // namespace fm::zip
