// Entries at the whole-buffer codec's bound and one byte over it, stored and
// deflated, rewritten by Apply Fix with one thread and with two: every
// rewrite reads back to the template's content, a deflated entry at the
// bound is libdeflate's Deflate and one over it zlib's streamed Deflate, and
// both thread counts write the same bytes. Part of the engine's tests (it
// runs Apply Fix); in 32-bit programs too, where the four entries of 64 MiB
// share the 256 MiB memory budget.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/operations/operations.h"
#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_codec.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"

namespace fm::zip {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// A MiB of report-like text, different in every line: what the large
// entries are made of, repeated.
const std::string& chunk() {
  static const std::string text = [] {
    std::string t;
    std::uint32_t seed = 7;
    while (t.size() < kMiB) {
      seed = seed * 1103515245u + 12345u;
      t += "<cell row=\"" + std::to_string(t.size()) + "\" value=\"" + std::to_string(seed >> 8) + "\"/>\n";
    }
    t.resize(kMiB);
    return t;
  }();
  return text;
}

std::string tailOf(std::uint64_t size) { return chunk().substr(0, static_cast<std::size_t>(size % kMiB)); }

struct Big {
  const char* templateName;
  std::uint64_t size;
  std::uint16_t method;
};

constexpr Big kBig[] = {
    {"AtBoundDeflated.tpf", kStreamingBound, kDeflate},
    {"OverBoundDeflated.tpf", kStreamingBound + 1, kDeflate},
    {"AtBoundStored.tpf", kStreamingBound, kStore},
    {"OverBoundStored.tpf", kStreamingBound + 1, kStore},
};

// A template: a layout naming Calibri, then the large entry photo.bin.
std::string bigTemplate(const Big& big) {
  test::ZipSpec archive;
  archive.entries.push_back(test::zipEntry("layout.xml", "<font name=\"Calibri\"/>"));
  const std::uint64_t times = big.size / kMiB;
  test::ZipEntrySpec e = test::zipEntry("photo.bin", "", big.method);
  if (big.method == kDeflate) {
    e.rawData = test::deflateRepeated(chunk(), times, tailOf(big.size));
    e.crc = test::crc32Repeated(chunk(), times, tailOf(big.size));
    e.uncompressedSize = big.size;
  } else {
    e.data.reserve(static_cast<std::size_t>(big.size));
    for (std::uint64_t i = 0; i < times; ++i) e.data += chunk();
    e.data += tailOf(big.size);
  }
  archive.entries.push_back(std::move(e));
  return test::buildZip(archive);
}

// Whether text is chunk() repeated and cut at size bytes.
bool isBigContent(const std::string& text, std::uint64_t size) {
  if (text.size() != size) return false;
  for (std::size_t at = 0; at < text.size(); at += kMiB) {
    if (text.compare(at, std::min<std::size_t>(kMiB, text.size() - at), chunk(), 0,
                     std::min<std::size_t>(kMiB, text.size() - at)) != 0) {
      return false;
    }
  }
  return true;
}

// The compressed bytes of an entry, as they stand in the archive.
std::string rawData(Source& source, const Entry& entry) {
  char local[kLocalHeaderSize];
  if (!source.readAt(entry.localOffset, local)) return {};
  const std::uint64_t body = entry.localOffset + kLocalHeaderSize + get16(local + local::kNameLength) +
                             get16(local + local::kExtraLength);
  std::string bytes(static_cast<std::size_t>(entry.compressedSize), '\0');
  Result<std::size_t> n = source.readAt(body, bytes);
  if (!n || n.value() != bytes.size()) return {};
  return bytes;
}

std::string digestOf(const std::string& path) {
  Result<std::string> bytes = readWholeFile(path, 1u << 30);
  if (!bytes) return "unreadable: " + i18n::say(bytes.error());
  Sha256 sha;
  sha.update(bytes.value());
  Result<std::string> hex = sha.finishHex();
  return hex ? hex.value() : i18n::say(hex.error());
}

TEST(CodecBound, EntriesAtAndOverTheBoundAreRewrittenWithEitherCodecAndReadBack) {
  std::map<std::string, std::string> oneThread;  // template name -> digest of its rewrite
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const test::ThreadScope scope(threads);
    test::Install install;
    for (const Big& big : kBig) install.addTemplateBytes(big.templateName, bigTemplate(big));
    Result<Message> report = engine::applyFontmend();
    ASSERT_TRUE(report) << i18n::say(report.error());

    for (const Big& big : kBig) {
      SCOPED_TRACE(big.templateName);
      const std::string path = install.templatePath(big.templateName);
      Result<FileSource> file = FileSource::open(path);
      ASSERT_TRUE(file) << i18n::say(file.error());
      Result<Reader> reader = Reader::open(file.value());
      ASSERT_TRUE(reader) << i18n::say(reader.error());
      const std::vector<Entry>& entries = reader.value().entries();
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(reader.value().read(entries[0]).value(), "<font name=\"Arial\"/>");
      const Entry& photo = entries[1];
      EXPECT_EQ(photo.method, big.method);
      EXPECT_EQ(photo.uncompressedSize, big.size);
      std::string content;
      const Status read = reader.value().readInto(photo, content);
      ASSERT_TRUE(read) << i18n::say(read.error());
      EXPECT_TRUE(isBigContent(content, big.size));

      if (threads == 1) {
        oneThread[big.templateName] = digestOf(path);
        // Which codec wrote it: at the bound libdeflate, over it zlib at
        // level 5 (streamed, as one Deflate of the whole would write it).
        if (big.method == kDeflate) {
          std::string expected;
          if (big.size <= kStreamingBound) {
            DeflateRoom room;
            const std::optional<std::string_view> deflated = deflateWhole(content, room);
            ASSERT_TRUE(deflated.has_value());
            expected.assign(*deflated);
          } else {
            expected = test::deflateRaw(content, kDeflateLevel);
          }
          EXPECT_TRUE(rawData(file.value(), photo) == expected)
              << "compressed size " << photo.compressedSize << ", expected " << expected.size();
        }
      } else {
        EXPECT_EQ(digestOf(path), oneThread[big.templateName]);
      }
    }
  }
}

}  // namespace
}  // namespace fm::zip
