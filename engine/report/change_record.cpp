#include "engine/report/change_record.h"

#include <algorithm>

#include "engine/backup/backup_store.h"
#include "engine/install/checks.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/operations.h"
#include "engine/backup/run_journal.h"
#include "engine/rewrite/templates.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

constexpr std::string_view kManifestName = "manifest.json";

bool isFile(std::string_view path) {
  Result<FileInfo> info = fileInfo(path);
  return info && !info.value().isDir;
}

bool isFolder(std::string_view path) {
  Result<FileInfo> info = fileInfo(path);
  return info && info.value().isDir;
}

// The time part of a backup folder's name ("YYYYMMDD_HHMMSS" after the
// fingerprint's prefix), so that runs of other core files sort by when they
// were made; empty for a name of another form.
std::string timeOfName(std::string_view name) {
  if (name.size() != 32 || name[16] != '_') return {};
  return std::string(name.substr(17));
}

// The newest folder of the current store with a manifest.json.
Result<std::string> newestFinishedRun(std::string_view root) {
  const std::string store = backupSearchRoots(root)[0];
  std::vector<std::string> names;
  if (Result<std::vector<DirEntry>> entries = listDir(store)) {
    for (const DirEntry& e : entries.value()) {
      if (e.isDir && isFile(joinPath(store, e.name, kManifestName))) names.push_back(e.name);
    }
  }
  if (names.empty()) return i18n::keyedError("recordNoBackup", {nativePathText(store)});
  const auto newer = [](const std::string& a, const std::string& b) {
    const std::string ta = timeOfName(a), tb = timeOfName(b);
    return ta != tb ? ta > tb : a > b;
  };
  return joinPath(store, *std::min_element(names.begin(), names.end(), newer));
}

Result<std::string> namedRun(std::string_view root, std::string_view given) {
  const auto stores = backupSearchRoots(root);
  // The path that fontmend backups prints names the folder too, when it
  // lies directly in one of the two stores.
  std::string name(given);
  if (!isPlainFileName(given)) {
    const std::string path = cleanPath(given);
    const std::string parent = dirName(path);
    if (parent != stores[0] && parent != stores[1]) return i18n::keyedError("recordBadName", {given});
    if (isFolder(path)) return path;
    name = baseName(path);
  }
  for (const std::string& store : stores) {
    const std::string folder = joinPath(store, name);
    if (isFolder(folder)) return folder;
  }
  return i18n::keyedError("recordNotFound", {name, nativePathText(stores[0]), nativePathText(stores[1])});
}

// Whether nothing at path can hold a template: it is not there, or a folder
// stands in its place.
bool holdsNoFile(std::string_view path) {
  Result<FileInfo> info = fileInfo(path);
  return info ? info.value().isDir : isNotFoundCode(info.error().code());
}

// The template now against the copy in folder that its rewrite was made
// from, whose digest is copyDigest (empty: original).
RecordedTemplate recordTemplate(std::string_view root, std::string_view folder, std::string name,
                                std::string original, std::string patched, std::string copyDigest = {}) {
  RecordedTemplate t;
  t.name = std::move(name);
  t.original = std::move(original);
  t.patched = std::move(patched);
  if (!isPlainFileName(t.name)) {
    t.factsError = t.readError = "not a plain file name";
    return t;  // names no file of the template folder: kMissing
  }
  const std::string path = joinPath(templateFolder(root), t.name);
  const std::string copy = joinPath(folder, t.name);
  if (Result<std::string> current = fileHash(path)) {
    t.current = current.value();
    if (!t.patched.empty() && *t.current == t.patched) {
      t.state = TemplateState::kRewritten;
    } else if (*t.current == t.original) {
      t.state = TemplateState::kOriginal;
    } else {
      t.state = TemplateState::kChanged;
    }
  } else if (!holdsNoFile(path)) {
    t.state = TemplateState::kUnreadable;
    t.readError = current.error().message();
  }
  Result<std::string> kept = fileHash(copy);
  t.copyIntact = kept && kept.value() == (copyDigest.empty() ? t.original : copyDigest);

  if (t.state == TemplateState::kRewritten) {
    Result<ProofOutcome> proof = proveRewrite(copy, path);
    if (!proof) {
      t.proven = false;
      t.firstDifference = proof.error().message();
    } else if (proof.value().proven()) {
      t.proven = true;
      t.facts = proof.value().facts;
      return t;
    } else {
      t.proven = false;
      t.firstDifference = proof.value().difference;
    }
  }
  if (Result<RewriteFacts> facts = rewriteFacts(copy)) {
    t.facts = std::move(facts).value();
  } else {
    t.factsError = facts.error().message();
  }
  return t;
}

// A run of the change in force, read once.
struct InForce {
  std::string folder;
  PatchManifest manifest;
};

// A template of the change in force: the template now against its vendor
// original, the copy Restore would put back. The runs that rewrote it
// (newest first) each made their rewrite from the copy in their folder, the
// rewrite of the run before them: the template is proven against the
// newest one's copy, and each copy against the older one's, down to the
// vendor original. The counts are the vendor original's.
RecordedTemplate recordInForce(std::string_view root, const std::vector<InForce>& runs, const CopyBack& vendor) {
  std::vector<const InForce*> links;
  for (const InForce& run : runs) {
    const auto at = run.manifest.Templates.find(vendor.name);
    if (at != run.manifest.Templates.end() && at->second.Patched != at->second.Original) links.push_back(&run);
  }
  if (links.empty()) return recordTemplate(root, dirName(vendor.copy), vendor.name, vendor.original, "");
  const TemplateHash& newest = links.front()->manifest.Templates.at(vendor.name);
  RecordedTemplate t =
      recordTemplate(root, links.front()->folder, vendor.name, vendor.original, newest.Patched, newest.Original);
  for (const InForce* link : links) t.rewrittenBy.push_back(link->folder);
  for (std::size_t i = 1; i < links.size(); ++i) {
    const std::string older = joinPath(links[i]->folder, vendor.name);
    const std::string newer = joinPath(links[i - 1]->folder, vendor.name);
    const TemplateHash& hash = links[i]->manifest.Templates.at(vendor.name);
    Result<std::string> kept = fileHash(older);
    if (!kept || kept.value() != hash.Original) t.copyIntact = false;
    if (t.state != TemplateState::kRewritten || !t.proven.value_or(false)) continue;
    Result<ProofOutcome> proof = proveRewrite(older, newer);
    if (!proof || !proof.value().proven()) {
      t.proven = false;
      t.firstDifference = nativePathText(newer) + ": " +
                          (proof ? proof.value().difference.value_or("") : proof.error().message());
    }
  }
  if (Result<RewriteFacts> facts = rewriteFacts(vendor.copy)) {
    t.facts = std::move(facts).value();
    t.factsError.clear();
  } else {
    t.facts.reset();
    t.factsError = facts.error().message();
  }
  return t;
}

// The finished runs in force, newest first, where Restore would undo more
// than one: the runs it passes through and the one whose copies it puts
// back. Empty where it would undo one run or none.
std::vector<InForce> runsInForce(const RestorePlan& plan) {
  std::vector<InForce> runs;
  if (plan.refuses() || plan.copies.empty()) return {};
  std::vector<std::string> folders = plan.passedThrough;
  folders.push_back(plan.uses);
  for (const std::string& folder : folders) {
    if (std::optional<PatchManifest> manifest = readManifest(folder)) runs.push_back({folder, std::move(*manifest)});
  }
  return runs.size() > 1 ? runs : std::vector<InForce>{};
}

}  // namespace

std::string_view templateStateName(TemplateState state) {
  switch (state) {
    case TemplateState::kRewritten:
      return "rewritten";
    case TemplateState::kOriginal:
      return "original";
    case TemplateState::kChanged:
      return "changed";
    case TemplateState::kMissing:
      return "missing";
    case TemplateState::kUnreadable:
      break;
  }
  return "unreadable";
}

bool ChangeRecord::restoreUsable() const { return backup.restoreUses || backup.passedThrough; }

bool ChangeRecord::allProven() const {
  return std::all_of(templates.begin(), templates.end(), [](const RecordedTemplate& t) {
    return t.state != TemplateState::kRewritten || t.proven.value_or(false);
  });
}

Result<ChangeRecord> gatherChangeRecord(std::string_view root, const std::optional<std::string>& backupName) {
  if (Status valid = validateRoot(root); !valid) return valid.error();
  Result<std::string> found = backupName ? namedRun(root, *backupName) : newestFinishedRun(root);
  if (!found) return found.error();

  ChangeRecord record;
  record.root = std::string(root);
  record.backupFolder = found.value();
  // Without a name: the change in force, where Restore would undo several
  // runs; recorded from the newest of them, against the vendor originals.
  std::vector<InForce> inForce;
  std::vector<CopyBack> vendor;
  if (!backupName) {
    if (Result<RestorePlan> plan = planRestore(root)) {
      inForce = runsInForce(plan.value());
      vendor = plan.value().copies;
    }
    if (!inForce.empty()) record.backupFolder = inForce.front().folder;
  }
  const std::string& folder = record.backupFolder;
  if (!inForce.empty()) {
    const PatchManifest& manifest = inForce.front().manifest;
    record.created = manifest.Created;
    record.toolVersion = manifest.ToolVersion;
    record.coreFingerprint = manifest.CoreFingerprint;
    for (const InForce& run : inForce) record.runs.push_back({run.folder, run.manifest.Created});
    for (const CopyBack& copy : vendor) record.templates.push_back(recordInForce(root, inForce, copy));
  } else if (isUnfinishedRun(folder)) {
    record.finished = false;
    Result<std::vector<JournalLine>> lines = runLines(root, folder);
    if (!lines) return lines.error();
    for (JournalLine& line : std::move(lines).value()) {
      record.templates.push_back(recordTemplate(root, folder, std::move(line.name), std::move(line.original),
                                                std::move(line.patched)));
    }
  } else if (std::optional<PatchManifest> manifest = readManifest(folder)) {
    record.created = manifest->Created;
    record.toolVersion = manifest->ToolVersion;
    record.coreFingerprint = manifest->CoreFingerprint;
    record.runs.push_back({folder, manifest->Created});
    for (const auto& [name, hash] : manifest->Templates) {
      record.templates.push_back(recordTemplate(root, folder, name, hash.Original, hash.Patched));
      if (hash.Patched != hash.Original) record.templates.back().rewrittenBy.push_back(folder);
    }
  } else {
    return i18n::keyedError(
        isFile(joinPath(folder, kManifestName)) ? "recordUnusableManifest" : "recordNoManifest",
        {nativePathText(folder)});
  }

  if (Result<std::string> fingerprint = coreFingerprint(root)) {
    record.currentFingerprint = fingerprint.value();
    record.coreMatches = record.finished
                             ? record.currentFingerprint == record.coreFingerprint
                             : baseName(folder).rfind(fingerprintPrefix(record.currentFingerprint), 0) == 0;
  } else {
    record.coreError = fingerprint.error().message();
  }

  record.operationRunning = operationRunning(root);
  record.backup.folder = folder;
  record.backup.verdict.kind = VerdictKind::kOtherCoreFiles;
  if (!record.currentFingerprint.empty()) {
    if (Result<RestorePlan> plan = planRestore(root, record.operationRunning)) {
      for (const JudgedBackup& judged : plan.value().backups) {
        if (judged.folder == folder) record.backup = judged;
      }
      record.restorePlan = std::move(plan).value();
    }
  }

  if (Result<std::string> real = realPath(root)) record.realRoot = real.value();
  record.computer = computerName();
  record.account = userName();
  return record;
}

}  // namespace fm::engine
