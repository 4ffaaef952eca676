/*
 * Supplies the fixed set of templates for the walks and judges what a run left behind.
 * referenceRuns records the original and rewritten contents from an undisturbed run, and lostFacts
 * and notAsExpected compare a later installation with them. The checks return text or names
 * instead of failing the test themselves, so the caller decides what to report.
 */
#include "tests/support/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "engine/backup/backup_store.h"
#include "engine/backup/run_journal.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/rewrite/templates.h"
#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::test {

const char* const kWalkNames[3] = {"R1.tpf", "R2.tpf", "R3.tpf"};

void fillWalkInstall(Install& install) {
  install.addTemplate(kWalkNames[0], 2);
  install.addTemplate(kWalkNames[1], 0);
  install.addTemplate(kWalkNames[2], 1);
  // Set after the file is written, since the attribute would stand in the way of writing it.
  EXPECT_TRUE(setReadOnly(install.templatePath(kWalkNames[2]), true));
}

Contents walkTemplates(const Install& install) {
  Contents out;
  for (const char* name : kWalkNames) {
    Result<std::string> bytes = readWholeFile(install.templatePath(name), 1u << 20);
    // An unreadable template gets a text in place of its bytes. That text matches neither original
    // nor rewrite, so the comparisons report the template instead of stopping.
    out[name] = bytes ? bytes.value() : "<unreadable: " + i18n::say(bytes.error()) + ">";
  }
  return out;
}

std::vector<std::string> notAsExpected(const Install& install, const Contents& expected) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : walkTemplates(install)) {
    // at() throws for a missing name, so expected must hold all the walk's templates.
    if (bytes != expected.at(name)) out.push_back(name);
  }
  return out;
}

bool anyJournal(const Install& install) {
  Result<std::vector<DirEntry>> folders = listDir(install.backupRoot());
  // A backup root that cannot be listed, such as one not created yet, counts as having no journal.
  if (!folders) return false;
  for (const DirEntry& folder : folders.value()) {
    if (fileInfo(joinPath(install.backupRoot(), folder.name, std::string(engine::kJournalName)))) return true;
  }
  return false;
}

std::vector<std::string> strayFiles(const Install& install) {
  std::vector<std::string> out;
  // Subfolders are listed too if their names are not template names; a folder that cannot be
  // listed gives an empty result.
  if (Result<std::vector<DirEntry>> entries = listDir(engine::templateFolder(install.root()))) {
    for (const DirEntry& e : entries.value()) {
      if (!engine::isTemplateName(e.name)) out.push_back(e.name);
    }
  }
  return out;
}

std::vector<std::string> lostFacts(const Install& install, const Contents& originals,
                                   const Contents& rewrites) {
  std::vector<std::string> out;
  // Every file of every backup folder, by content; and the copies of the
  // folders with a manifest against the manifest.
  std::vector<std::string> kept;
  // Covers each root the engine searches, and collects files from folders without a manifest as
  // well, since an interrupted run's folder may hold the only copy of an original. A file that
  // cannot be read is not counted as kept.
  for (const std::string& root : engine::backupSearchRoots(install.root())) {
    Result<std::vector<DirEntry>> folders = listDir(root);
    if (!folders) continue;
    for (const DirEntry& entry : folders.value()) {
      const std::string folder = joinPath(root, entry.name);
      if (Result<std::vector<DirEntry>> files = listDir(folder)) {
        for (const DirEntry& file : files.value()) {
          if (Result<std::string> bytes = readWholeFile(joinPath(folder, file.name), 1u << 20)) {
            kept.push_back(bytes.value());
          }
        }
      }
      // A missing manifest breaks no rule, but one that is present and unreadable does.
      if (!fileInfo(joinPath(folder, "manifest.json"))) continue;
      const std::optional<engine::PatchManifest> manifest = engine::readManifest(folder);
      if (!manifest) {
        out.push_back(entry.name + "/manifest.json cannot be read");
        continue;
      }
      for (const auto& [name, hash] : manifest->Templates) {
        const Result<std::string> digest = engine::fileHash(joinPath(folder, name));
        // A copy that is missing or cannot be hashed is reported just like one with the wrong
        // digest.
        if (!digest || digest.value() != hash.Original)
          out.push_back(entry.name + "/" + name + " lacks its digest");
      }
    }
  }
  for (const auto& [name, bytes] : walkTemplates(install)) {
    const bool isOriginal = bytes == originals.at(name);
    const bool isRewrite = bytes == rewrites.at(name);
    if (!isOriginal && !isRewrite) out.push_back(name + " is neither its original nor its rewrite");
    // Where original and rewrite are the same bytes, no backup is required. Otherwise the original
    // is looked for by content, so a copy under another file name also satisfies the rule.
    if (isRewrite && !isOriginal && std::find(kept.begin(), kept.end(), originals.at(name)) == kept.end()) {
      out.push_back(name + " is rewritten and its original is in no backup folder");
    }
  }
  return out;
}

// The installation is local and goes away on return; the reference keeps copies of the bytes.
WalkReference referenceRuns(const std::function<void()>& arm, const std::function<std::uint64_t()>& counted) {
  WalkReference ref;
  Install install;
  fillWalkInstall(install);
  ref.originals = walkTemplates(install);
  arm();
  EXPECT_TRUE(engine::applyFontmend());
  // The count is read straight after the run, before walkTemplates opens files again, so that work
  // stays out of the number.
  ref.applyCount = counted();
  ref.rewrites = walkTemplates(install);
  arm();
  EXPECT_TRUE(engine::restoreFontmend());
  ref.restoreCount = counted();
  // Checks that the restore brought back the originals, without which the reference would be no
  // basis for comparison.
  EXPECT_EQ(notAsExpected(install, ref.originals), std::vector<std::string>{}) << "not the originals";
  return ref;
}

}  // namespace fm::test
