#include "engine/backup/backup_verdict.h"

#include <algorithm>
#include <optional>

#include "engine/backup/backup_store.h"
#include "engine/backup/manifest.h"
#include "engine/backup/store_snapshot.h"
#include "engine/install/checks.h"
#include "engine/rewrite/templates.h"
#include "engine/work/parallel.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/syserror.h"

namespace fm::engine {

namespace {

// Restore's first tests: the folder's manifest can be read, is for these
// core files, and names plain files. Gives kUsable with the manifest in
// manifest, or the verdict of the first test that fails. With mender, a
// manifest that reads and is not what was written, or that is gone or
// damaged, is the one its recovery data rebuilds, where it can.
Verdict fittingManifest(const BackupFolderFacts& folder, std::string_view fingerprint,
                        PatchManifest& manifest, BackupMender* mender) {
  std::optional<PatchManifest> read = folder.manifest;
  if (read && mender != nullptr && !mender->manifestAsRecorded(folder.folder)) {
    read = mender->mendedManifest(folder.folder);
    if (!read) return verdictOf(VerdictKind::kUnusableManifest);
  }
  if (!read) {
    if (!folder.manifestPresent) {
      if (mender != nullptr) read = mender->mendedManifest(folder.folder);
      if (!read) return verdictOf(VerdictKind::kNoManifest);
    } else {
      // One that cannot be read now (held, no rights, a disk fault) says
      // why: it is not known to be damaged.
      Verdict verdict = verdictOf(VerdictKind::kUnusableManifest);
      if (!folder.manifestCause.empty()) {
        verdict.detail = "manifest.json";
        verdict.cause = folder.manifestCause;
        return verdict;
      }
      if (mender != nullptr) read = mender->mendedManifest(folder.folder);
      if (!read) return verdict;
    }
  }
  if (read->CoreFingerprint != fingerprint) return verdictOf(VerdictKind::kOtherCoreFiles);
  for (const auto& entry : read->Templates) {
    if (!isPlainFileName(entry.first)) return verdictOf(VerdictKind::kNotPlainName, entry.first);
  }
  manifest = std::move(*read);
  return verdictOf(VerdictKind::kUsable);
}

// A backup of the same core files, for the walks back.
struct Other {
  std::string folder;
  PatchManifest manifest;
};

// Where Restore finds a template's original: walking back from the original
// that the judged backup recorded, as long as that digest is the rewrite that
// another backup recorded for the same template (a run made from an earlier
// run's rewrite), that backup's original came before it. The links are found
// by content alone, so neither the order of the folders' names (the local
// clock) nor templates added, removed or edited between the runs break them
// for the other templates. Each backup is used once per walk; where several
// recorded the same rewrite, the first in Restore's order is taken. A run
// that left a template as it was (its rewrite is its original) links too,
// and the walk goes on from the same digest.
struct Walk {
  std::vector<std::string> digests;  // the judged backup's rewrite, then each original, back to the first
  std::vector<const Other*> links;   // the backups walked through; the last one's copy is the first original

  const Other* source() const { return links.empty() ? nullptr : links.back(); }
};

Walk walkBack(const std::string& name, const TemplateHash& hash, const std::vector<Other>& others) {
  Walk walk{{hash.Patched, hash.Original}, {}};
  std::vector<bool> used(others.size(), false);
  for (;;) {
    const std::string& reached = walk.digests.back();
    std::size_t next = others.size();
    for (std::size_t i = 0; isDigestText(reached) && i < others.size() && next == others.size(); ++i) {
      const auto at = others[i].manifest.Templates.find(name);
      if (used[i] || at == others[i].manifest.Templates.end()) continue;
      if (at->second.Patched == reached) next = i;
    }
    if (next == others.size()) break;
    used[next] = true;
    walk.links.push_back(&others[next]);
    walk.digests.push_back(others[next].manifest.Templates.at(name).Original);
  }
  // Runs at the end of the walk that left the template as it was lead to no
  // earlier original: the walk ends before them (after a Restore between two
  // runs, an unchanged template does not reach back past it).
  while (!walk.links.empty() && walk.digests[walk.digests.size() - 2] == walk.digests.back()) {
    walk.links.pop_back();
    walk.digests.pop_back();
  }
  return walk;
}

// The digests of the files that pathOf names for 0 <= i < count, taken on
// every thread; no value where it names none. With after, through it: a
// copy is no template, so the undo leaves it as it is, and a plan that took
// its digest once (PredictedUndo::digestOnce) does not read it again.
template <class PathOf>
std::vector<std::optional<Result<std::string>>> hashesOf(std::size_t count, PathOf pathOf,
                                                         const PredictedUndo* after) {
  std::vector<std::optional<Result<std::string>>> digests(count);
  forEachIndex(count, [&](std::size_t i) {
    if (const std::optional<std::string> path = pathOf(i)) {
      digests[i] = after != nullptr ? after->digestAfter(*path) : fileHash(*path);
    }
  });
  return digests;
}

}  // namespace

Verdict verdictOf(VerdictKind kind, std::string detail) {
  Verdict verdict;
  verdict.kind = kind;
  verdict.detail = std::move(detail);
  return verdict;
}

bool isDigestText(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Verdict judgeBackup(std::string_view root, std::string_view folder, std::string_view fingerprint,
                    const std::vector<std::string>& others, const PredictedUndo* after,
                    BackupMender* mender) {
  const BackupFolderFacts judged = readBackupFolder(folder);
  std::vector<BackupFolderFacts> read;
  for (const std::string& other : others) read.push_back(readBackupFolder(other));
  std::vector<const BackupFolderFacts*> linkable;
  for (const BackupFolderFacts& other : read) linkable.push_back(&other);
  return judgeBackup(root, judged, fingerprint, linkable, after, mender);
}

Verdict judgeBackup(std::string_view root, const BackupFolderFacts& judged, std::string_view fingerprint,
                    const std::vector<const BackupFolderFacts*>& others, const PredictedUndo* after,
                    BackupMender* mender) {
  PatchManifest manifest;
  if (Verdict fits = fittingManifest(judged, fingerprint, manifest, mender);
      fits.kind != VerdictKind::kUsable) {
    return fits;
  }
  const std::string& folder = judged.folder;
  std::vector<Other> linkable;
  for (const BackupFolderFacts* other : others) {
    PatchManifest read;
    if (other->folder == folder ||
        fittingManifest(*other, fingerprint, read, mender).kind != VerdictKind::kUsable)
      continue;
    linkable.push_back({other->folder, std::move(read)});
  }

  // Each template must hold a rewrite of its walk (this run's, or an earlier
  // run's that a Restore of an earlier version of the tool put back) or the
  // original this Restore puts back (a Restore that did not finish). When
  // none holds a rewrite that differs from that original, there is nothing
  // left to restore.
  std::vector<std::string> chain{std::string(folder)};
  std::vector<std::pair<std::string, Walk>> walks;
  for (const auto& [name, hash] : manifest.Templates)
    walks.emplace_back(name, walkBack(name, hash, linkable));
  // The digests are taken on every thread; the tests below meet them in the
  // manifest's order, so the first template that fails a test is the one
  // named, whatever the number of threads.
  std::vector<std::optional<Result<std::string>>> current(walks.size());
  forEachIndex(walks.size(), [&](std::size_t i) {
    const std::string path = joinPath(templateFolder(root), walks[i].first);
    current[i] = after != nullptr ? after->digestAfter(path) : fileHash(path);
  });
  bool anyRewritten = false;
  for (std::size_t i = 0; i < walks.size(); ++i) {
    const auto& [name, walk] = walks[i];
    const Result<std::string>& now = *current[i];
    if (!now) {
      // Gone, or a folder in its place, is missing; anything else (held
      // open by PC LIS, no rights to read it) cannot be read now.
      Result<FileInfo> info = fileInfo(joinPath(templateFolder(root), name));
      const bool missing = info ? info.value().isDir : isNotFoundCode(info.error().code());
      Verdict verdict =
          verdictOf(missing ? VerdictKind::kTemplateMissing : VerdictKind::kTemplateUnreadable, name);
      if (!missing) verdict.cause = now.error();
      return verdict;
    }
    const std::string& first = walk.digests.back();
    if (now.value() != first) {
      if (std::find(walk.digests.begin(), walk.digests.end(), now.value()) == walk.digests.end()) {
        return verdictOf(VerdictKind::kTemplateChanged, name);
      }
      anyRewritten = true;
    }
    for (const Other* link : walk.links) {
      if (std::find(chain.begin(), chain.end(), link->folder) == chain.end()) chain.push_back(link->folder);
    }
  }
  const auto copyOf = [&](std::size_t i) {
    const Walk& walk = walks[i].second;
    return joinPath(walk.source() != nullptr ? walk.source()->folder : std::string(folder), walks[i].first);
  };
  // Per template, the copy Restore puts back and the runs whose rewrite of
  // it that undoes, newest first: this one and those of its walk, leaving
  // out runs that left it as it was.
  std::vector<CopyBack> copies;
  for (std::size_t i = 0; i < walks.size(); ++i) {
    const auto& [name, walk] = walks[i];
    std::vector<std::string> rewrittenBy;
    if (walk.digests[0] != walk.digests[1]) rewrittenBy.emplace_back(folder);
    for (std::size_t l = 0; l < walk.links.size(); ++l) {
      if (walk.digests[l + 1] != walk.digests[l + 2]) rewrittenBy.push_back(walk.links[l]->folder);
    }
    copies.push_back({name, copyOf(i), walk.digests.back(), std::move(rewrittenBy)});
  }
  if (!anyRewritten && !manifest.Templates.empty()) {
    // The chain and the copies tell what the Restore that put the originals
    // back used.
    Verdict verdict = verdictOf(VerdictKind::kRestored);
    verdict.chain = std::move(chain);
    verdict.copies = std::move(copies);
    return verdict;
  }

  // Restore must never put a damaged copy over a working template, nor stop
  // halfway at a missing one: every copy is checked before anything changes.
  // A copy whose original digest is not recorded can only be checked for
  // being there.
  const std::vector<std::optional<Result<std::string>>> kept = hashesOf(
      walks.size(),
      [&](std::size_t i) {
        return isDigestText(walks[i].second.digests.back()) ? std::optional<std::string>(copyOf(i))
                                                            : std::nullopt;
      },
      after);
  std::vector<std::string> unverified;
  for (std::size_t i = 0; i < walks.size(); ++i) {
    const auto& [name, walk] = walks[i];
    const std::string& copy = copies[i].copy;
    const std::string detail =
        walk.source() != nullptr ? joinPath(baseName(walk.source()->folder), name) : name;
    const std::string recorded = kept[i] ? walk.digests.back() : std::string();
    CopyCheck check = judgeCopy(copy, kept[i] ? &*kept[i] : nullptr, walk.digests.back());
    // Gone, or a file no longer the original, and its folder's recovery data
    // can rebuild it: Restore mends it first.
    const bool mendable =
        check.state == CopyState::kMissing || (check.state == CopyState::kDamaged && kept[i] && *kept[i]);
    if (mendable && mender != nullptr && mender->mends(copy, recorded)) check = CopyCheck{};
    if (check.state != CopyState::kIntact && walk.source() != nullptr) {
      // The copy lies in an older backup: that folder's copy is what fails.
      Verdict verdict = verdictOf(VerdictKind::kOlderCopyUnusable, name);
      verdict.cause = check.cause;
      verdict.through = walk.source()->folder;
      verdict.throughCopy = check.state;
      return verdict;
    }
    switch (check.state) {
      case CopyState::kIntact:
        break;
      case CopyState::kMissing:
        return verdictOf(VerdictKind::kCopyMissing, detail);
      case CopyState::kDamaged:
        return verdictOf(VerdictKind::kCopyDamaged, detail);
      case CopyState::kUnreadable: {
        Verdict verdict = verdictOf(VerdictKind::kCopyUnreadable, detail);
        verdict.cause = check.cause;
        return verdict;
      }
    }
    if (!kept[i]) {
      unverified.push_back(name);
      copies[i].original.clear();
    }
  }
  Verdict usable = verdictOf(VerdictKind::kUsable);
  usable.chain = std::move(chain);
  usable.unverified = std::move(unverified);
  usable.copies = std::move(copies);
  return usable;
}

std::string_view verdictName(VerdictKind kind) {
  switch (kind) {
    case VerdictKind::kUsable:
      return "usable";
    case VerdictKind::kNoManifest:
      return "no-manifest";
    case VerdictKind::kUnusableManifest:
      return "unusable-manifest";
    case VerdictKind::kOtherCoreFiles:
      return "other-core-files";
    case VerdictKind::kNotBackupName:
      return "not-a-backup-folder-name";
    case VerdictKind::kNotPlainName:
      return "not-a-plain-file-name";
    case VerdictKind::kTemplateChanged:
      return "template-changed";
    case VerdictKind::kTemplateMissing:
      return "template-missing";
    case VerdictKind::kTemplateUnreadable:
      return "template-unreadable";
    case VerdictKind::kRolledBack:
      return "rolled-back";
    case VerdictKind::kRestored:
      return "restored";
    case VerdictKind::kCopyMissing:
      return "copy-missing";
    case VerdictKind::kCopyDamaged:
      return "copy-damaged";
    case VerdictKind::kCopyUnreadable:
      return "copy-unreadable";
    case VerdictKind::kOlderCopyUnusable:
      return "older-copy-unusable";
    case VerdictKind::kChained:
      return "chained";
    case VerdictKind::kUnfinished:
      return "unfinished";
    case VerdictKind::kRunning:
      return "running";
  }
  return "unknown";
}

}  // namespace fm::engine
