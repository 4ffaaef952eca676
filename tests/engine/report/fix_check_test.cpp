#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/operations/apply_preflight.h"
#include "engine/operations/operations.h"
#include "engine/report/fix_check.h"
#include "engine/rewrite/templates.h"
#include "i18n/catalogue.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/install.h"
#include "tests/support/zip_builder.h"
#include "words/finding_text.h"

namespace fm::engine {
namespace {

using test::Install;
using test::readFile;
using test::writeFile;

std::string text(i18n::Key key) { return std::string(i18n::tr(key)); }

std::size_t backupCount(const Install& install) {
  Result<std::vector<DirEntry>> entries = listDir(install.backupRoot());
  return entries ? entries.value().size() : 0;
}

// The findings of checkFix as code:name pairs, in order.
std::vector<std::string> findings(const FixCheck& check) {
  std::vector<std::string> out;
  for (const FixFact& f : check.findings) out.push_back(std::string(findingCode(f.finding)) + ":" + f.name);
  return out;
}

const FixFact* finding(const FixCheck& check, FixFinding kind) {
  const auto it = std::find_if(check.findings.begin(), check.findings.end(),
                               [&](const FixFact& f) { return f.finding == kind; });
  return it == check.findings.end() ? nullptr : &*it;
}

// One bit flipped in the middle of the first run of the image's bytes
// (templateBytes stores 2000 bytes of 'B'), which the rewrite stores as they
// are: the entry's CRC-32 no longer matches.
void flipImageBit(const std::string& path) {
  std::string bytes = readFile(path);
  const std::size_t at = bytes.find(std::string(1000, '\x42'));
  ASSERT_NE(at, std::string::npos) << path;
  bytes[at + 500] = static_cast<char>(bytes[at + 500] ^ 0x04);
  writeFile(path, bytes);
}

std::string utf16Le(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// A template whose layout is written in UTF-16 and names Calibri twice.
std::string utf16Template() {
  test::ZipSpec archive;
  archive.entries = {test::zipEntry("layout.xml", utf16Le("<f n=\"Calibri\"/><f n=\"CALIBRI\"/>")),
                     test::zipEntry("logo.bin", std::string(300, 'L'), 0)};
  return test::buildZip(archive);
}

// Templates named with the extension in other letter cases go through every
// command as the others do: Apply Fix rewrites them, verify agrees, Restore
// gives them back, and verify then finds their references again.
TEST(FixCheck, UpperCaseExtensionsThroughEveryCommand) {
  Install install;
  install.addTemplate("A.tpf", 1);
  install.addTemplate("C.Tpf", 2);
  install.addTemplate("REPORT.TPF", 3);
  std::map<std::string, std::string> originals;
  for (const char* name : {"A.tpf", "C.Tpf", "REPORT.TPF"}) originals[name] = install.read(name);

  const FixCheck before = checkFix(install.root());
  EXPECT_EQ(before.templates, 3u);
  EXPECT_EQ(before.toReplace, 6);
  EXPECT_EQ(findings(before),
            (std::vector<std::string>{"references_to_replace:A.tpf", "references_to_replace:C.Tpf",
                                      "references_to_replace:REPORT.TPF"}));

  ApplyRecord record;
  Result<Message> applied = applyFontmend(nullptr, record);
  ASSERT_TRUE(applied) << i18n::say(applied.error());
  EXPECT_EQ(i18n::say(applied.value()), i18n::fill(text(i18n::Key::fixDone), {6}));
  ASSERT_EQ(record.templates.size(), 3u);
  // Byte order of the names: capitals first.
  EXPECT_EQ(record.templates[0].name, "A.tpf");
  EXPECT_EQ(record.templates[1].name, "C.Tpf");
  EXPECT_EQ(record.templates[2].name, "REPORT.TPF");
  for (const auto& [name, original] : originals) {
    EXPECT_EQ(countProblemFonts(install.templatePath(name)).value(), 0) << name;
    EXPECT_EQ(readFile(joinPath(record.backupFolder, name)), original) << name;
  }

  const FixCheck fixed = checkFix(install.root());
  EXPECT_TRUE(fixed.fixed()) << testing::PrintToString(findings(fixed));
  EXPECT_EQ(fixed.templates, 3u);
  EXPECT_EQ(fixed.proven, 3u);
  EXPECT_EQ(fixed.inForce, record.backupFolder);

  Result<Message> restored = restoreFontmend();
  ASSERT_TRUE(restored) << i18n::say(restored.error());
  for (const auto& [name, original] : originals) EXPECT_EQ(install.read(name), original) << name;
  EXPECT_EQ(findings(checkFix(install.root())), findings(before));
}

// What verify finds in a template that cannot be read whole or holds
// references in UTF-16, after an Apply Fix; and what scan's preflight and
// Apply Fix (twice, with and without --if-needed) then do with the folder.
TEST(FixCheck, TemplatesNotReadWholeOrInUtf16AreNotFixed) {
  const struct {
    const char* name;
    std::function<void(Install&)> damage;  // after the Apply Fix, to R2.tpf
    std::string code;
    std::string detail;   // the finding's failure in English, or the entries it names
    std::string refusal;  // the preflight's and Apply Fix's, or none
  } cases[] = {
      {"a flipped bit in a stored image", [](Install& i) { flipImageBit(i.templatePath("R2.tpf")); },
       "template_unreadable", "zip: checksum error", "readFail"},
      {"a cut archive",
       [](Install& i) {
         const std::string bytes = i.read("R2.tpf");
         writeFile(i.templatePath("R2.tpf"), bytes.substr(0, bytes.size() / 2));
       },
       "template_unreadable", "zip: not a valid zip file", "readFail"},
      {"a layout in UTF-16", [](Install& i) { i.addTemplateBytes("R2.tpf", utf16Template()); },
       "utf16_references", "layout.xml", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    install.addTemplate("R1.tpf", 1);
    install.addTemplate("R2.tpf", 1);
    ASSERT_TRUE(applyFontmend());
    ASSERT_TRUE(checkFix(install.root()).fixed());
    c.damage(install);

    const FixCheck check = checkFix(install.root());
    EXPECT_FALSE(check.fixed());
    const FixFact* fact = finding(
        check, c.code == "utf16_references" ? FixFinding::kUtf16References : FixFinding::kTemplateUnreadable);
    ASSERT_NE(fact, nullptr) << testing::PrintToString(findings(check));
    EXPECT_EQ(fact->name, "R2.tpf");
    EXPECT_EQ(fact->why.empty() ? fact->entries : i18n::say(fact->why, "en"), c.detail);
    EXPECT_EQ(findingCode(fact->finding), c.code);
    EXPECT_NE(words::findingText(*fact, "en").find("R2.tpf"), std::string::npos);

    // What scan shows Apply Fix would do, and what it does.
    const ApplyPreflight pre = preflightApply(install.root());
    EXPECT_EQ(pre.refusal ? codeOf(pre.refusal->kind()) : "", c.refusal);
    EXPECT_FALSE(pre.wouldRewrite());
    const auto snapshot = install.snapshot();
    for (const bool ifNeeded : {true, true, false}) {
      ApplyRecord record;
      Result<Message> report = applyFontmend(nullptr, record, ApplyOptions{.onlyIfNeeded = ifNeeded});
      if (!c.refusal.empty()) {
        ASSERT_FALSE(report);
        EXPECT_EQ(codeOf(report.error().kind()), c.refusal);
        EXPECT_EQ(record.failedAt, "R2.tpf");
      } else {
        ASSERT_TRUE(report) << i18n::say(report.error());
        EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::noNeedUtf16), {2, 0}));
        EXPECT_EQ(record.outcome, "noNeed");
      }
      EXPECT_EQ(install.snapshot(), snapshot) << "Apply Fix wrote something";
    }
    EXPECT_EQ(backupCount(install), 1u);
  }
}

// A UTF-16 layout beside a template to fix: Apply Fix rewrites the other,
// leaves the UTF-16 one as it is, and verify keeps naming it; Apply Fix
// with --if-needed then writes nothing.
TEST(FixCheck, Utf16ReferencesAreLeftAloneAndNamedAfterTheFix) {
  Install install;
  install.addTemplate("R1.tpf", 2);
  install.addTemplateBytes("R2.tpf", utf16Template());
  const std::string utf16 = install.read("R2.tpf");
  const ApplyPreflight pre = preflightApply(install.root());
  EXPECT_TRUE(pre.wouldRewrite());
  EXPECT_EQ(pre.utf16, 2);
  Result<Message> report = applyFontmend();
  ASSERT_TRUE(report) << i18n::say(report.error());
  EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::fixDone), {2}));
  const FixCheck check = checkFix(install.root());
  EXPECT_EQ(findings(check), std::vector<std::string>{"utf16_references:R2.tpf"});
  EXPECT_EQ(check.proven, 2u);
  EXPECT_EQ(check.findings[0].count, 2);
  EXPECT_EQ(tallyProblemFonts(install.templatePath("R2.tpf")).value().utf16, 2);

  const auto snapshot = install.snapshot();
  ApplyRecord record;
  Result<Message> again = applyFontmend(nullptr, record, {.onlyIfNeeded = true});
  ASSERT_TRUE(again) << i18n::say(again.error());
  EXPECT_EQ(i18n::say(again.value()), i18n::fill(text(i18n::Key::noNeedUtf16), {2, 0}));
  EXPECT_EQ(install.snapshot(), snapshot);
}

}  // namespace
}  // namespace fm::engine
