// The proof of a rewrite: a true rewrite proves, and a rewrite with one
// difference anywhere (an entry's data, a name in either directory, the
// entries' order or number, a method, one replacement too many or too few, a
// CRC-32) does not, with the entry that differs named.

#include <gtest/gtest.h>

#include <functional>

#include "engine/chain/fonts.h"
#include "engine/proof/rewrite_proof.h"
#include "platform/env.h"
#include "engine/rewrite/templates.h"
#include "i18n/lang.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace fm::engine {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A template with an XML entry that the chain changes (and a reference it
// leaves alone), one it leaves as it is, a stored and a deflated binary, a
// folder and a comment.
std::string sampleTemplate() {
  test::ZipSpec archive;
  test::ZipEntrySpec layout =
      test::zipEntry("layout.xml", "<font face=\"Calibri Light\"/><font face=\"CALIBRI\"/><f>calibri</f>");
  layout.comment = "page one";
  archive.entries = {
      layout,
      test::zipEntry("plain.xml", "<font face=\"Arial\"/>"),
      test::zipEntry("logo.bin",
                     std::string("\x00\x01\x02\x03"
                                 "Calibri"
                                 "\xff",
                                 12),
                     0),
      test::zipEntry("docs/", "", 0),
      test::zipEntry("table.dat", std::string(5000, 'x') + "Calibri" + std::string(5000, 'y')),
  };
  return test::buildZip(archive);
}

// Writes an archive through the rewrite's own writer from the entries of
// source: change may alter the entry list (order, number, headers) and each
// content before it is written. So every header field is as a rewrite
// writes it, and only the chosen difference remains.
using Change = std::function<void(std::vector<zip::Entry>&, std::vector<std::string>&)>;

void writeAlike(const std::string& source, const std::string& path, const Change& change) {
  zip::MemorySource memory(source);
  Result<zip::Reader> reader = zip::Reader::open(memory);
  ASSERT_TRUE(reader) << reader.error().message();
  std::vector<zip::Entry> entries = reader.value().entries();
  std::vector<std::string> contents;
  for (const zip::Entry& e : entries) {
    Result<std::string> text = reader.value().read(e);
    ASSERT_TRUE(text) << text.error().message();
    std::string content = text.value();
    if (isXmlEntry(e.name)) {
      std::string replaced;
      if (replaceCalibri(content, replaced)) content = replaced;
    }
    contents.push_back(content);
  }
  if (change) change(entries, contents);
  Result<File> out = createFile(path);
  ASSERT_TRUE(out);
  zip::Writer writer(out.value());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ASSERT_TRUE(writer.begin(entries[i]));
    ASSERT_TRUE(writer.write(contents[i]));
  }
  ASSERT_TRUE(writer.finish());
  ASSERT_TRUE(out.value().close());
}

std::size_t indexOf(const std::vector<zip::Entry>& entries, std::string_view name) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) return i;
  }
  return entries.size();
}

// Flips one byte of a written archive at the offset where() gives.
void patchByte(const std::string& path, const std::function<std::size_t(const std::string&)>& where) {
  std::string bytes = readFile(path);
  const std::size_t at = where(bytes);
  ASSERT_LT(at, bytes.size());
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  writeFile(path, bytes);
}

// The offset of the n-th (0-based) occurrence of text in bytes.
std::size_t nth(const std::string& bytes, std::string_view text, int n) {
  std::size_t at = bytes.find(text);
  for (int i = 0; i < n && at != std::string::npos; ++i) at = bytes.find(text, at + 1);
  return at;
}

TEST(RewriteProof, ATrueRewriteProvesWithItsFacts) {
  TempDir dir;
  writeFile(dir / "a.tpf", sampleTemplate());
  ASSERT_TRUE(patchTemplate(dir / "a.tpf", dir / "a.out"));
  const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out");
  ASSERT_TRUE(proof) << proof.error().message();
  EXPECT_TRUE(proof.value().proven()) << *proof.value().difference;
  const RewriteFacts& facts = proof.value().facts;
  EXPECT_EQ(facts.replaced, (std::array<std::int64_t, 4>{1, 0, 0, 1}));
  EXPECT_EQ(facts.leftAlone, 1);  // CALIBRI; the binaries are not XML entries
  EXPECT_EQ(facts.changedEntries, std::vector<std::string>{"layout.xml"});
  ASSERT_EQ(facts.samples.size(), 2u);
  EXPECT_EQ(facts.samples[0].spelling, "Calibri Light");
  EXPECT_EQ(facts.samples[0].before, "<font face=\"");
  EXPECT_EQ(facts.samples[0].after.substr(0, 4), "\"/><");
  EXPECT_EQ(facts.samples[1].spelling, "calibri");
  // Each sample shows the text as it stood before the chain, at its offset.
  const std::string text = "<font face=\"Calibri Light\"/><font face=\"CALIBRI\"/><f>calibri</f>";
  EXPECT_EQ(facts.samples[0].offset, text.find("Calibri Light"));
  EXPECT_EQ(facts.samples[1].offset, text.find("calibri"));
  EXPECT_EQ(facts.samples[1].before, text.substr(text.find("calibri") - 32, 32));

  // The same facts from the template alone.
  const Result<RewriteFacts> alone = rewriteFacts(dir / "a.tpf");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone.value().replaced, facts.replaced);
  EXPECT_EQ(alone.value().leftAlone, facts.leftAlone);
}

TEST(RewriteProof, EachDifferenceIsCaughtWithItsEntry) {
  i18n::setCurrentLang("en");
  const std::string source = sampleTemplate();
  const struct {
    const char* what;
    Change change;                                         // a rewrite made otherwise
    std::function<std::size_t(const std::string&)> patch;  // then a byte flipped here
    std::string difference;                                // its text starts so
  } cases[] = {
      {"a byte of a stored entry", [](auto& e, auto& c) { c[indexOf(e, "logo.bin")][1] = 'X'; }, nullptr,
       "entry 3 (logo.bin): its content differs at byte offset 1"},
      {"a byte of a deflated entry", [](auto& e, auto& c) { c[indexOf(e, "table.dat")][4999] = 'z'; },
       nullptr, "entry 5 (table.dat): its content differs at byte offset 4999"},
      {"a byte more", [](auto& e, auto& c) { c[indexOf(e, "table.dat")] += 'y'; }, nullptr,
       "entry 5 (table.dat): its content differs at byte offset 10007"},
      {"renamed in the central directory only", nullptr,
       [](const std::string& b) { return nth(b, "plain.xml", 1); }, "entry 2 (plain.xml): its name differs"},
      {"renamed in the local header only", nullptr,
       [](const std::string& b) { return nth(b, "plain.xml", 0); },
       "entry 2 (plain.xml): its name in the local header differs"},
      {"an entry dropped",
       [](auto& e, auto& c) {
         const std::size_t i = indexOf(e, "logo.bin");
         e.erase(e.begin() + static_cast<std::ptrdiff_t>(i));
         c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
       },
       nullptr, "entry 3 (logo.bin): its name differs"},
      {"the last entry dropped",
       [](auto& e, auto& c) {
         e.pop_back();
         c.pop_back();
       },
       nullptr, "entry 5 (table.dat) is missing"},
      {"an entry added",
       [](auto& e, auto& c) {
         e.push_back(e.back());
         e.back().name = "extra.bin";
         c.push_back("more");
       },
       nullptr, "it holds an entry 6 (extra.bin) that the template does not"},
      {"two entries swapped",
       [](auto& e, auto& c) {
         std::swap(e[0], e[1]);
         std::swap(c[0], c[1]);
       },
       nullptr, "entry 1 (layout.xml): its name differs"},
      {"a method changed", [](auto& e, auto&) { e[indexOf(e, "table.dat")].method = 0; }, nullptr,
       "entry 5 (table.dat): its compression method differs"},
      {"a comment changed", [](auto& e, auto&) { e[0].comment = "page two"; }, nullptr,
       "entry 1 (layout.xml): its comment differs"},
      {"a fifth replacement (CALIBRI rewritten)",
       [](auto& e, auto& c) {
         std::string& text = c[indexOf(e, "layout.xml")];
         text.replace(text.find("CALIBRI"), 7, "Arial");
       },
       nullptr, "entry 1 (layout.xml): its content differs at byte offset 32"},
      {"a replacement missed",
       [](auto& e, auto& c) {
         std::string& text = c[indexOf(e, "layout.xml")];
         text.replace(text.rfind("Arial"), 5, "calibri");
       },
       nullptr, "entry 1 (layout.xml): its content differs at byte offset 45"},
      {"a CRC-32 that does not match its data", nullptr,
       [](const std::string& b) {
         // The stored entry's bytes: the reader's CRC-32 check of the data.
         return b.find(std::string("\x00\x01\x02\x03", 4)) + 2;
       },
       "entry 3 (logo.bin): its content differs at byte offset 2"},
      {"the archive's end cut off", nullptr, [](const std::string& b) { return b.size() - 22; },
       "it cannot be read as an archive (zip: not a valid zip file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "a.tpf", source);
    ASSERT_NO_FATAL_FAILURE(writeAlike(source, dir / "a.out", c.change));
    if (c.patch) {
      ASSERT_NO_FATAL_FAILURE(patchByte(dir / "a.out", c.patch));
    }
    // As a record proves a template against its copy, and as Apply Fix
    // proves its rewrite (the template's bytes read against its CRC-32s).
    for (const ProofScope scope : {ProofScope{}, ProofScope{.countLeftAlone = false, .everyByte = false}}) {
      const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out", nullptr, scope);
      ASSERT_TRUE(proof) << proof.error().message();
      ASSERT_FALSE(proof.value().proven());
      EXPECT_EQ(*proof.value().difference, c.difference) << "every byte: " << scope.everyByte;
    }
  }
  // Unchanged, the same way of writing proves: the differences above are
  // the cases' own.
  TempDir dir;
  writeFile(dir / "a.tpf", source);
  ASSERT_NO_FATAL_FAILURE(writeAlike(source, dir / "a.out", nullptr));
  const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out");
  ASSERT_TRUE(proof);
  EXPECT_TRUE(proof.value().proven()) << *proof.value().difference;
}

TEST(RewriteProof, EveryByteOfARewriteFlippedIsCaughtOrHarmless) {
  // A byte flipped anywhere in the rewrite either is caught or changes
  // nothing that the archive says (the high bits of a time, an attribute
  // byte that is carried over in both directories would be caught too).
  i18n::setCurrentLang("en");
  TempDir dir;
  writeFile(dir / "a.tpf", sampleTemplate());
  ASSERT_TRUE(patchTemplate(dir / "a.tpf", dir / "a.out"));
  const std::string rewrite = readFile(dir / "a.out");
  std::size_t caught = 0;
  for (std::size_t at = 0; at < rewrite.size(); ++at) {
    std::string bytes = rewrite;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    writeFile(dir / "b.out", bytes);
    const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "b.out");
    ASSERT_TRUE(proof) << at;
    if (!proof.value().proven()) {
      ++caught;
      continue;
    }
    // Proven: then the archive still reads as the same entries and contents.
    zip::MemorySource memory(bytes);
    Result<zip::Reader> reader = zip::Reader::open(memory);
    ASSERT_TRUE(reader) << "byte " << at << " proven but unreadable";
    for (const zip::Entry& e : reader.value().entries()) {
      EXPECT_TRUE(reader.value().read(e)) << "byte " << at << " proven but entry " << e.name << " unreadable";
    }
  }
  // Nearly every byte matters; the few that do not lie in fields no reader
  // uses (the disk numbers of the end record, say).
  EXPECT_GT(caught, rewrite.size() * 9 / 10);
}

TEST(RewriteProof, TheTemplatesOwnFaultIsAnError) {
  TempDir dir;
  writeFile(dir / "a.tpf", "not an archive");
  writeFile(dir / "a.out", sampleTemplate());
  const Result<ProofOutcome> proof = proveRewrite(dir / "a.tpf", dir / "a.out");
  ASSERT_FALSE(proof);
  // The template is named: the archive reader's own text names no file.
  EXPECT_EQ(proof.error().message(), nativePathText(dir / "a.tpf") + ": zip: not a valid zip file");

  // A rewrite that cannot be read is not a rewrite that differs: the
  // difference says so and carries the reading's error.
  writeFile(dir / "b.tpf", sampleTemplate());
  ASSERT_TRUE(makeDirs(dir / "b.out"));
  const Result<ProofOutcome> unreadable = proveRewrite(dir / "b.tpf", dir / "b.out");
  ASSERT_TRUE(unreadable);
  ASSERT_TRUE(unreadable.value().difference);
  EXPECT_EQ(unreadable.value().difference->rfind("it cannot be read as an archive (", 0), 0u)
      << *unreadable.value().difference;
}

}  // namespace
}  // namespace fm::engine
