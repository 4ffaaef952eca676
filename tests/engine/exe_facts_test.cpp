// The program reader on images that the tests write byte by byte: 32- and
// 64-bit, with and without a manifest, .NET for any CPU, damaged and cut
// short, and files that are no program at all.
#include <gtest/gtest.h>

#include <string>

#include "engine/exe_facts.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace fm::engine {
namespace {

using test::manifestText;
using test::PeLayout;

// An image's description: a manifest (or none), the machine, PE32+, the
// CLI flags of a .NET program, the other resource's type, the manifest's id.
PeLayout pe(std::optional<std::string> manifest = std::nullopt, std::uint16_t machine = kMachineI386,
          bool pe32Plus = false, std::optional<std::uint32_t> clrFlags = std::nullopt, std::uint32_t otherType = 14,
          std::uint32_t manifestId = 1) {
  PeLayout layout;
  layout.machine = machine;
  layout.pe32Plus = pe32Plus;
  layout.manifest = std::move(manifest);
  layout.otherType = otherType;
  layout.manifestId = manifestId;
  layout.clrFlags = clrFlags;
  return layout;
}

std::string utf16le(std::string_view text) {
  std::string out("\xff\xfe", 2);
  for (const char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(ExeFacts, WhatWindowsDecidesForAStandardUser) {
  const std::string commentedLevel =
      "<assembly><!-- <requestedExecutionLevel level=\"asInvoker\"/> --></assembly>";
  struct Case {
    const char* what;
    PeLayout layout;
    Virtualization expected;
    bool manifest;
    std::optional<std::string> level;
  };
  const Case cases[] = {
      {"32-bit, no resources at all", pe(std::nullopt, kMachineI386, false, std::nullopt, 0), Virtualization::kOn, false, std::nullopt},
      {"32-bit, an icon but no manifest", pe(), Virtualization::kOn, false, std::nullopt},
      {"32-bit, a manifest without a level", pe(manifestText(std::nullopt)), Virtualization::kOn, true,
       std::nullopt},
      {"32-bit, asInvoker", pe(manifestText("asInvoker")), Virtualization::kOffLevel, true, "asInvoker"},
      {"32-bit, requireAdministrator in UTF-16", pe(utf16le(manifestText("requireAdministrator"))),
       Virtualization::kOffLevel, true, "requireAdministrator"},
      {"32-bit, the level only in a comment", pe(commentedLevel), Virtualization::kOn, true, std::nullopt},
      {"32-bit, a manifest that is not the program's (id 2)",
       pe(manifestText("asInvoker"), kMachineI386, false, std::nullopt, 14, 2), Virtualization::kOn, false, std::nullopt},
      {"64-bit x64, no manifest", pe(std::nullopt, kMachineAmd64, true), Virtualization::kOff64, false,
       std::nullopt},
      {"64-bit ARM64, asInvoker", pe(manifestText("asInvoker"), kMachineArm64, true),
       Virtualization::kOff64, true, "asInvoker"},
      {".NET for any CPU", pe(std::nullopt, kMachineI386, false, 0x1), Virtualization::kOff64, false, std::nullopt},
      {".NET, 32-bit preferred", pe(std::nullopt, kMachineI386, false, 0x20001), Virtualization::kOn, false, std::nullopt},
      {".NET, 32-bit required", pe(std::nullopt, kMachineI386, false, 0x3), Virtualization::kOn, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExeFacts facts = readExeFacts(test::peImage(c.layout));
    EXPECT_TRUE(facts.executable);
    EXPECT_EQ(facts.machine, c.layout.machine);
    EXPECT_EQ(facts.pe32Plus, c.layout.pe32Plus);
    EXPECT_EQ(facts.manifest, c.manifest);
    EXPECT_EQ(facts.requestedLevel, c.level);
    EXPECT_EQ(virtualizationOf(facts), c.expected);
  }
}

TEST(ExeFacts, TheLevelOfAManifestText) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"<ms_asmv2:requestedExecutionLevel level='highestAvailable' uiAccess='false'/>", "highestAvailable"},
      {"<requestedExecutionLevel uiAccess=\"false\"\n level = \"asInvoker\"/>", "asInvoker"},
      {"<requestedExecutionLevel uiAccess=\"false\"/>", ""},
      {"<requestedExecutionLevelX level=\"asInvoker\"/>", std::nullopt},
      {"<x>requestedExecutionLevel level=\"asInvoker\"</x>", std::nullopt},
      {"<!-- unclosed comment <requestedExecutionLevel level=\"asInvoker\"/>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, level] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(requestedLevelOf(text), level);
  }
}

TEST(ExeFacts, AFileThatIsNoProgramIsAClearAnswer) {
  std::string noPe = test::peImage(pe());
  noPe[0x80] = 'X';  // no PE signature
  std::string romImage = test::peImage(pe());
  romImage[0x98] = '\x07';  // an optional header magic that is neither PE32 nor PE32+
  for (const std::string& bytes : {std::string(), std::string("MZ"), std::string("plain text, not a program"),
                                   std::string(4096, '\0'), noPe, romImage}) {
    const ExeFacts facts = readExeFacts(bytes);
    EXPECT_FALSE(facts.executable);
    EXPECT_EQ(virtualizationOf(facts), Virtualization::kUnknown);
  }
}

// Every image cut short and every byte of it damaged: an answer, never a
// read outside the bytes (the sanitizer build checks that too).
TEST(ExeFacts, CutShortOrDamagedImagesNeverReadOutside) {
  for (const PeLayout& layout : {pe(manifestText("asInvoker"), kMachineI386, false, 0x1),
                             pe(manifestText("x"), kMachineAmd64, true)}) {
    const std::string image = test::peImage(layout);
    const std::size_t manifestEnd = image.find(*layout.manifest) + layout.manifest->size();
    for (std::size_t n = 0; n < image.size(); ++n) {
      const ExeFacts facts = readExeFacts(std::string_view(image).substr(0, n));
      // Without the whole manifest the level is never made up.
      if (n < manifestEnd) {
        EXPECT_FALSE(facts.requestedLevel) << n;
      }
    }
    for (std::size_t at = 0; at < image.size(); ++at) {
      for (const char value : {'\xff', '\x80', '\0'}) {
        std::string damaged = image;
        damaged[at] = value;
        (void)readExeFacts(damaged);
      }
    }
  }
}

TEST(ExeFacts, AProgramFileAndTheManifestBesideIt) {
  test::TempDir dir;
  const std::string bare = dir / "bare\\LIS.exe";
  test::writeFile(bare, test::peImage(pe()));
  Result<ExeFacts> facts = inspectExecutable(bare);
  ASSERT_TRUE(facts) << facts.error().message();
  EXPECT_EQ(virtualizationOf(facts.value()), Virtualization::kOn);
  // Without an embedded manifest, Windows takes LIS.exe.manifest beside it.
  test::writeFile(bare + ".manifest", manifestText("asInvoker"));
  facts = inspectExecutable(bare);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts.value().requestedLevel, "asInvoker");
  // An embedded manifest wins over the file beside it.
  const std::string embedded = dir / "embedded\\LIS.exe";
  test::writeFile(embedded, test::peImage(pe(manifestText(std::nullopt))));
  test::writeFile(embedded + ".manifest", manifestText("asInvoker"));
  facts = inspectExecutable(embedded);
  ASSERT_TRUE(facts);
  EXPECT_EQ(virtualizationOf(facts.value()), Virtualization::kOn);
  // A missing file is the error of its opening.
  const Result<ExeFacts> missing = inspectExecutable(dir / "missing.exe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("open ", 0), 0u) << missing.error().message();
}

}  // namespace
}  // namespace fm::engine
