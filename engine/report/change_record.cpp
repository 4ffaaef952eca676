#include "engine/report/change_record.h"

#include <algorithm>

#include "engine/backup/backup_store.h"
#include "engine/backup/run_journal.h"
#include "engine/backup/store_snapshot.h"
#include "engine/install/checks.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/operations.h"
#include "engine/rewrite/templates.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

bool isFolder(std::string_view path) {
  Result<FileInfo> info = fileInfo(path);
  return info && info.value().isDir;
}

// The newest folder of the current store with a manifest.json, by when its
// run began (runStartTime); of two that began in the same second (a vendor
// update and a run within it), the one for the current core files.
Result<std::string> newestFinishedRun(std::string_view root, const StoreSnapshot& store,
                                      std::string_view fingerprint) {
  const BackupFolderFacts* newest = nullptr;
  long long newestTime = 0;
  bool newestCurrent = false;
  for (const BackupFolderFacts& facts : store.folders) {
    if (facts.store != 0 || !facts.manifestPresent) continue;
    const long long time =
        runStartTime(baseName(facts.folder), facts.manifest ? facts.manifest->Created : "").value_or(-1);
    const bool current =
        !fingerprint.empty() && facts.manifest && facts.manifest->CoreFingerprint == fingerprint;
    // The folders come newest name first: a later one is newer only by time
    // or, in the same second, by being for the current core files.
    if (newest == nullptr || time > newestTime || (time == newestTime && current && !newestCurrent)) {
      newest = &facts;
      newestTime = time;
      newestCurrent = current;
    }
  }
  if (newest == nullptr) return Error(Kind::recordNoBackup, {nativePathText(backupSearchRoots(root)[0])});
  return newest->folder;
}

Result<std::string> namedRun(std::string_view root, std::string_view given) {
  const auto stores = backupSearchRoots(root);
  // The path that fontmend backups prints names the folder too, when it
  // lies directly in one of the two stores.
  std::string name(given);
  if (!isPlainFileName(given)) {
    const std::string path = cleanPath(given);
    const std::string parent = dirName(path);
    if (parent != stores[0] && parent != stores[1]) return Error(Kind::recordBadName, {given});
    if (isFolder(path)) return path;
    name = baseName(path);
  }
  for (const std::string& store : stores) {
    const std::string folder = joinPath(store, name);
    if (isFolder(folder)) return folder;
  }
  return Error(Kind::recordNotFound, {name, nativePathText(stores[0]), nativePathText(stores[1])});
}

// Whether nothing at path can hold a template: it is not there, or a folder
// stands in its place.
bool holdsNoFile(std::string_view path) {
  Result<FileInfo> info = fileInfo(path);
  return info ? info.value().isDir : isNotFoundCode(info.error().code());
}

// The proof's first difference, as the proof gives it.
// The template now against the copy in folder that its rewrite was made
// from, whose digest is copyDigest (empty: original).
RecordedTemplate recordTemplate(std::string_view root, std::string_view folder, std::string name,
                                std::string original, std::string patched, std::string copyDigest = {}) {
  RecordedTemplate t;
  t.name = std::move(name);
  t.original = std::move(original);
  t.patched = std::move(patched);
  if (!isPlainFileName(t.name)) {
    t.factsError = t.readError = Message(Kind::recordNotPlainName);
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
    t.readError = current.error();
  }
  Result<std::string> kept = fileHash(copy);
  t.copyIntact =
      judgeCopy(copy, &kept, copyDigest.empty() ? t.original : copyDigest).state == CopyState::kIntact;

  if (t.state == TemplateState::kRewritten) {
    Result<ProofOutcome> proof = proveRewrite(copy, path);
    if (!proof) {
      t.proven = false;
      t.firstDifference = proof.error();
    } else if (proof.value().proven()) {
      t.proven = true;
      t.facts = proof.value().facts;
      return t;
    } else {
      t.proven = false;
      if (proof.value().difference) t.firstDifference = said(*proof.value().difference);
    }
  }
  if (Result<RewriteFacts> facts = rewriteFacts(copy)) {
    t.facts = std::move(facts).value();
  } else {
    t.factsError = facts.error();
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
RecordedTemplate recordInForce(std::string_view root, const std::vector<InForce>& runs,
                               const CopyBack& vendor) {
  // The runs that rewrote it, as Restore walks back through them: a
  // template the lab changed between two runs starts its chain at the lab's
  // version, in the later run's copy.
  std::vector<const InForce*> links;
  for (const std::string& folder : vendor.rewrittenBy) {
    const auto run =
        std::find_if(runs.begin(), runs.end(), [&](const InForce& r) { return r.folder == folder; });
    if (run != runs.end() && run->manifest.Templates.count(vendor.name) != 0) links.push_back(&*run);
  }
  if (links.empty()) return recordTemplate(root, dirName(vendor.copy), vendor.name, vendor.original, "");
  const TemplateHash& newest = links.front()->manifest.Templates.at(vendor.name);
  RecordedTemplate t = recordTemplate(root, links.front()->folder, vendor.name, vendor.original,
                                      newest.Patched, newest.Original);
  for (const InForce* link : links) t.rewrittenBy.push_back(link->folder);
  for (std::size_t i = 1; i < links.size(); ++i) {
    const std::string older = joinPath(links[i]->folder, vendor.name);
    const std::string newer = joinPath(links[i - 1]->folder, vendor.name);
    const TemplateHash& hash = links[i]->manifest.Templates.at(vendor.name);
    Result<std::string> kept = fileHash(older);
    if (judgeCopy(older, &kept, hash.Original).state != CopyState::kIntact) t.copyIntact = false;
    if (t.state != TemplateState::kRewritten || !t.proven.value_or(false)) continue;
    Result<ProofOutcome> proof = proveRewrite(older, newer);
    if (!proof || !proof.value().proven()) {
      t.proven = false;
      const Message difference = !proof                     ? Message(proof.error())
                                 : proof.value().difference ? said(*proof.value().difference)
                                                            : Message();
      t.firstDifference = Message(Kind::atPath, {nativePathText(newer), difference});
    }
  }
  if (Result<RewriteFacts> facts = rewriteFacts(vendor.copy)) {
    t.facts = std::move(facts).value();
    t.factsError = {};
  } else {
    t.facts.reset();
    t.factsError = facts.error();
  }
  return t;
}

// The finished runs of a chain (a backup and the older ones Restore reaches
// through it), newest first, each with its manifest.
std::vector<InForce> chainRuns(const std::vector<std::string>& chain, const StoreSnapshot& store) {
  std::vector<InForce> runs;
  for (const std::string& folder : chain) {
    for (const BackupFolderFacts& facts : store.folders) {
      if (facts.folder == folder && facts.manifest) runs.push_back({folder, *facts.manifest});
    }
  }
  return runs;
}

// The backup whose verdict the plan's decision rests on: the first usable
// one (the change in force), else, where the originals are back, the one
// judged restored.
const JudgedBackup* backupInForce(const RestorePlan& plan) {
  for (const JudgedBackup& backup : plan.backups) {
    if (backup.verdict.kind == VerdictKind::kUsable) return &backup;
  }
  if (plan.refusal != RestoreRefusal::kAlreadyRestored) return nullptr;
  for (const JudgedBackup& backup : plan.backups) {
    if (backup.folder == plan.refusalFolder && backup.verdict.kind == VerdictKind::kRestored) return &backup;
  }
  return nullptr;
}

Result<ChangeRecord> completeRecord(ChangeRecord record, const std::optional<std::string>& backupName);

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
  ChangeRecord record;
  record.root = std::string(root);
  if (Result<std::string> fingerprint = coreFingerprint(root)) {
    record.currentFingerprint = fingerprint.value();
  } else {
    record.coreError = fingerprint.error();
  }
  // One plan for everything the record says of Restore.
  record.operationRunning = operationRunning(root);
  if (!record.currentFingerprint.empty()) {
    if (Result<RestorePlan> plan = planRestore(root, record.operationRunning)) {
      record.restorePlan = std::move(plan).value();
    }
  }
  return completeRecord(std::move(record), backupName);
}

Result<ChangeRecord> gatherChangeRecord(std::string_view root, const std::optional<std::string>& backupName,
                                        RestorePlan plan, bool operationRunning) {
  if (Status valid = validateRoot(root); !valid) return valid.error();
  ChangeRecord record;
  record.root = std::string(root);
  record.currentFingerprint = plan.fingerprint;
  record.operationRunning = operationRunning;
  record.restorePlan = std::move(plan);
  return completeRecord(std::move(record), backupName);
}

namespace {

Result<ChangeRecord> completeRecord(ChangeRecord record, const std::optional<std::string>& backupName) {
  const std::string_view root = record.root;

  // Without a name: the change in force, as Restore would undo it: the
  // newest usable backup and the older ones it reaches through it, each
  // template against what Restore would put back. Where Restore has put the
  // originals back already, no change is in force: the record is of the
  // backup whose copies it put back. Else the newest finished run.
  const JudgedBackup* inForce =
      !backupName && record.restorePlan ? backupInForce(*record.restorePlan) : nullptr;
  // The store as the plan read it; read here only where there is no plan.
  const StoreSnapshot store = record.restorePlan ? record.restorePlan->store : readStores(root);
  std::vector<InForce> runs;
  if (inForce != nullptr) {
    runs = chainRuns(inForce->verdict.chain, store);
    if (runs.empty()) inForce = nullptr;
  }
  if (inForce != nullptr) {
    record.changeInForce = inForce->verdict.kind == VerdictKind::kUsable;
    record.backupFolder = record.changeInForce ? runs.front().folder : runs.back().folder;
  } else {
    Result<std::string> found =
        backupName ? namedRun(root, *backupName) : newestFinishedRun(root, store, record.currentFingerprint);
    if (!found) return found.error();
    record.backupFolder = found.value();
  }
  const std::string& folder = record.backupFolder;
  // The recorded folder's facts as the store was read (a folder named by
  // the user lies in one of the stores).
  const auto known = std::find_if(store.folders.begin(), store.folders.end(),
                                  [&](const BackupFolderFacts& f) { return f.folder == folder; });
  const BackupFolderFacts facts = known != store.folders.end() ? *known : readBackupFolder(folder);
  if (inForce != nullptr) {
    const PatchManifest& manifest = record.changeInForce ? runs.front().manifest : runs.back().manifest;
    record.created = manifest.Created;
    record.toolVersion = manifest.ToolVersion;
    record.coreFingerprint = manifest.CoreFingerprint;
    for (const InForce& run : runs) record.runs.push_back({run.folder, run.manifest.Created});
    for (const CopyBack& copy : inForce->verdict.copies)
      record.templates.push_back(recordInForce(root, runs, copy));
  } else if (facts.journalPresent && !facts.manifest) {
    record.finished = false;
    Result<std::vector<JournalLine>> lines = runLines(root, folder);
    if (!lines) return lines.error();
    for (JournalLine& line : std::move(lines).value()) {
      record.templates.push_back(recordTemplate(root, folder, std::move(line.name), std::move(line.original),
                                                std::move(line.patched)));
    }
  } else if (const std::optional<PatchManifest>& manifest = facts.manifest) {
    record.created = manifest->Created;
    record.toolVersion = manifest->ToolVersion;
    record.coreFingerprint = manifest->CoreFingerprint;
    record.runs.push_back({folder, manifest->Created});
    for (const auto& [name, hash] : manifest->Templates) {
      record.templates.push_back(recordTemplate(root, folder, name, hash.Original, hash.Patched));
      if (hash.Patched != hash.Original) record.templates.back().rewrittenBy.push_back(folder);
    }
  } else {
    return Error(facts.manifestPresent ? Kind::recordUnusableManifest : Kind::recordNoManifest,
                 {nativePathText(folder)});
  }

  if (!record.currentFingerprint.empty()) {
    record.coreMatches = record.finished
                             ? record.currentFingerprint == record.coreFingerprint
                             : baseName(folder).rfind(fingerprintPrefix(record.currentFingerprint), 0) == 0;
  }
  record.backup.folder = folder;
  record.backup.verdict.kind =
      hasFingerprintPrefixForm(baseName(folder)) ? VerdictKind::kOtherCoreFiles : VerdictKind::kNotBackupName;
  if (record.restorePlan) {
    for (const JudgedBackup& judged : record.restorePlan->backups) {
      if (judged.folder == folder) record.backup = judged;
    }
  }

  if (Result<std::string> real = realPath(root)) record.realRoot = real.value();
  record.computer = computerName();
  record.account = userName();
  return record;
}

}  // namespace

}  // namespace fm::engine
