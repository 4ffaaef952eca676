// The program reader on images that the tests write byte by byte: 32- and
// 64-bit, with and without a manifest, .NET 1.x, for any CPU and 32-bit,
// levels in the namespaces Windows reads and in others, damaged and cut
// short, and files that are no program at all.
#include <gtest/gtest.h>

#include <string>

#include "engine/virtualization/exe_facts.h"
#include "engine/virtualization/lis_virtualization.h"
#include "i18n/say.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace fm::engine {
namespace {

using test::manifestText;
using test::PeLayout;

// An image's description: a manifest (or none), the machine, PE32+, the
// CLI flags of a .NET program, the other resource's type, the manifest's id.
PeLayout pe(std::optional<std::string> manifest = std::nullopt, std::uint16_t machine = kMachineI386,
            bool pe32Plus = false, std::optional<std::uint32_t> clrFlags = std::nullopt,
            std::uint32_t otherType = 14, std::uint32_t manifestId = 1, std::uint16_t clrMinor = 5) {
  PeLayout layout;
  layout.machine = machine;
  layout.pe32Plus = pe32Plus;
  layout.manifest = std::move(manifest);
  layout.otherType = otherType;
  layout.manifestId = manifestId;
  layout.clrFlags = clrFlags;
  layout.clrMinor = clrMinor;
  return layout;
}

// A manifest whose requestedExecutionLevel element is trust (inside the
// assembly element of the namespace asm.v1).
std::string manifestWith(std::string_view trust) {
  return "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
         "manifestVersion=\"1.0\">\n" +
         std::string(trust) + "\n</assembly>\n";
}

// What Windows makes of the image alone (off Windows, where the PC's own
// settings do not apply), and the fact that decides.
std::pair<Answer, std::string> imageAnswer(const ExeFacts& facts) {
  LisFacts lis;
  lis.image = facts;
  const Judgement judgement = judgeMachine(lis);
  std::string deciding;
  for (const Reason& r : judgement.reasons) {
    if (deciding.empty() && r.effect != Effect::kNote && r.effect != Effect::kAllows) deciding = r.fact();
  }
  return {judgement.answer, deciding};
}

std::string utf16le(std::string_view text) {
  std::string out("\xff\xfe", 2);
  for (const char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(ExeFacts, WhatTheImageSaysForAStandardUser) {
  const std::string commentedLevel =
      "<assembly><!-- <requestedExecutionLevel level=\"asInvoker\"/> --></assembly>";
  const std::string foreign = manifestWith(
      "<trustInfo xmlns=\"urn:example:other\"><security><requestedPrivileges>"
      "<requestedExecutionLevel level=\"asInvoker\"/></requestedPrivileges></security></trustInfo>");
  const std::string defaultNamespace = manifestWith(
      "<trustInfo><security><requestedPrivileges><requestedExecutionLevel level=\"requireAdministrator\"/>"
      "</requestedPrivileges></security></trustInfo>");
  const std::string noLevel = manifestWith(
      "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
      "<requestedExecutionLevel uiAccess=\"false\"/></requestedPrivileges></security></trustInfo>");
  const std::string visualStudio = manifestWith(
      "<ms_asmv2:trustInfo xmlns:ms_asmv2=\"urn:schemas-microsoft-com:asm.v2\"><ms_asmv2:security>"
      "<ms_asmv2:requestedPrivileges><ms_asmv2:requestedExecutionLevel level=\"asInvoker\" "
      "uiAccess=\"false\"/>"
      "</ms_asmv2:requestedPrivileges></ms_asmv2:security></ms_asmv2:trustInfo>");
  struct Case {
    const char* what;
    PeLayout layout;
    Answer expected;
    std::string deciding;  // the fact that prevents it or cannot be told; empty for yes
    bool manifest;
    std::optional<std::string> level;
    std::optional<std::string> foreignNamespace = std::nullopt;
  };
  const Case cases[] = {
      {"32-bit, no resources at all", pe(std::nullopt, kMachineI386, false, std::nullopt, 0), Answer::kYes,
       "", false, std::nullopt},
      {"32-bit, an icon but no manifest", pe(), Answer::kYes, "", false, std::nullopt},
      {"32-bit, a manifest without a level", pe(manifestText(std::nullopt)), Answer::kYes, "", true,
       std::nullopt},
      {"32-bit, asInvoker", pe(manifestText("asInvoker")), Answer::kNo, "level", true, "asInvoker"},
      {"32-bit, requireAdministrator in UTF-16", pe(utf16le(manifestText("requireAdministrator"))),
       Answer::kNo, "level", true, "requireAdministrator"},
      {"32-bit, asInvoker under Visual Studio's asm.v2 prefix", pe(visualStudio), Answer::kNo, "level", true,
       "asInvoker"},
      {"32-bit, the level only in a comment", pe(commentedLevel), Answer::kYes, "", true, std::nullopt},
      {"32-bit, a level in a foreign namespace", pe(foreign), Answer::kYes, "", true, std::nullopt,
       "urn:example:other"},
      {"32-bit, a level in the assembly's default namespace", pe(defaultNamespace), Answer::kYes, "", true,
       std::nullopt, "urn:schemas-microsoft-com:asm.v1"},
      {"32-bit, requestedExecutionLevel without level", pe(noLevel), Answer::kUnknown, "levelMissing", true,
       ""},
      {"32-bit, a manifest that is not the program's (id 2)",
       pe(manifestText("asInvoker"), kMachineI386, false, std::nullopt, 14, 2), Answer::kYes, "", false,
       std::nullopt},
      {"64-bit x64, no manifest", pe(std::nullopt, kMachineAmd64, true), Answer::kNo, "image64", false,
       std::nullopt},
      {"64-bit ARM64, asInvoker", pe(manifestText("asInvoker"), kMachineArm64, true), Answer::kNo, "image64",
       true, "asInvoker"},
      {".NET for any CPU: 64- or 32-bit as the Windows is", pe(std::nullopt, kMachineI386, false, 0x1),
       Answer::kUnknown, "anyCpuUnknown", false, std::nullopt},
      {".NET 1.x, flags for any CPU: always 32-bit", pe(std::nullopt, kMachineI386, false, 0x1, 14, 1, 0),
       Answer::kYes, "", false, std::nullopt},
      {".NET, 32-bit preferred", pe(std::nullopt, kMachineI386, false, 0x20003), Answer::kYes, "", false,
       std::nullopt},
      {".NET, 32-bit required", pe(std::nullopt, kMachineI386, false, 0x3), Answer::kYes, "", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExeFacts facts = readExeFacts(test::peImage(c.layout));
    EXPECT_TRUE(facts.executable);
    EXPECT_EQ(facts.machine, c.layout.machine);
    EXPECT_EQ(facts.pe32Plus, c.layout.pe32Plus);
    EXPECT_EQ(facts.dotNet, c.layout.clrFlags.has_value());
    ASSERT_EQ(facts.embedded.has_value(), c.manifest);
    if (facts.embedded) {
      EXPECT_EQ(facts.embedded->level, c.level);
      EXPECT_EQ(facts.embedded->foreignNamespace, c.foreignNamespace);
    }
    EXPECT_EQ(imageAnswer(facts), std::pair(c.expected, c.deciding));
  }
}

TEST(ExeFacts, TheLevelOfAManifestText) {
  struct Case {
    std::string text;
    std::optional<std::string> level;
    std::optional<std::string> foreignNamespace;
  };
  const std::string v3 = "xmlns=\"urn:schemas-microsoft-com:asm.v3\"";
  const Case cases[] = {
      {"<a xmlns:ms_asmv2=\"urn:schemas-microsoft-com:asm.v2\"><ms_asmv2:requestedExecutionLevel "
       "level='highestAvailable' uiAccess='false'/></a>",
       "highestAvailable", std::nullopt},
      {"<requestedExecutionLevel " + v3 + " uiAccess=\"false\"\n level = \"asInvoker\"/>", "asInvoker",
       std::nullopt},
      {"<requestedExecutionLevel " + v3 + " uiAccess=\"false\"/>", "", std::nullopt},
      // A prefix bound to asm.v3 on an ancestor; a sibling's declaration does
      // not reach the next element.
      {"<t xmlns:v3=\"urn:schemas-microsoft-com:asm.v3\"><s><v3:requestedExecutionLevel "
       "level=\"asInvoker\"/></s></t>",
       "asInvoker", std::nullopt},
      {"<t><s xmlns:v3=\"urn:schemas-microsoft-com:asm.v3\"/><v3:requestedExecutionLevel "
       "level=\"asInvoker\"/></t>",
       std::nullopt, ""},
      {"<requestedExecutionLevel level=\"asInvoker\"/>", std::nullopt, ""},
      {"<requestedExecutionLevelX " + v3 + " level=\"asInvoker\"/>", std::nullopt, std::nullopt},
      {"<x>requestedExecutionLevel level=\"asInvoker\"</x>", std::nullopt, std::nullopt},
      {"<!-- unclosed comment <requestedExecutionLevel " + v3 + " level=\"asInvoker\"/>", std::nullopt,
       std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ManifestFacts facts = manifestFactsOf(c.text);
    EXPECT_EQ(facts.level, c.level);
    EXPECT_EQ(facts.foreignNamespace, c.foreignNamespace);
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
    EXPECT_EQ(imageAnswer(facts), std::pair(Answer::kUnknown, std::string("notExecutable")));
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
        EXPECT_FALSE(facts.embedded && facts.embedded->level) << n;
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
  ASSERT_TRUE(facts) << i18n::say(facts.error());
  EXPECT_FALSE(facts.value().embedded);
  EXPECT_FALSE(facts.value().external);
  // LIS.exe.manifest beside it is read too.
  test::writeFile(bare + ".manifest", manifestText("asInvoker"));
  facts = inspectExecutable(bare);
  ASSERT_TRUE(facts);
  ASSERT_TRUE(facts.value().external);
  EXPECT_EQ(facts.value().external->level, "asInvoker");
  EXPECT_EQ(imageAnswer(facts.value()), std::pair(Answer::kNo, std::string("level")));
  // Both: the embedded one decides unless the PC prefers the file beside
  // it (lis_virtualization_test.cpp).
  const std::string embedded = dir / "embedded\\LIS.exe";
  test::writeFile(embedded, test::peImage(pe(manifestText(std::nullopt))));
  test::writeFile(embedded + ".manifest", manifestText("asInvoker"));
  facts = inspectExecutable(embedded);
  ASSERT_TRUE(facts);
  ASSERT_TRUE(facts.value().embedded && facts.value().external);
  EXPECT_EQ(imageAnswer(facts.value()).first, Answer::kYes);
  // A missing file is the error of its opening.
  const Result<ExeFacts> missing = inspectExecutable(dir / "missing.exe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(i18n::say(missing.error()).rfind("open ", 0), 0u) << i18n::say(missing.error());
}

}  // namespace
}  // namespace fm::engine
