#include "engine/backup/backup_verdict.h"

#include <algorithm>
#include <optional>

#include "engine/backup/backup_store.h"
#include "engine/install/checks.h"
#include "engine/backup/manifest.h"
#include "engine/work/parallel.h"
#include "engine/rewrite/templates.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/syserror.h"

namespace fm::engine {

namespace {

// Restore's first tests: the folder's manifest can be read, is for these
// core files, and names plain files. Gives kUsable with the manifest in
// manifest, or the verdict of the first test that fails.
Verdict readFittingManifest(std::string_view folder, std::string_view fingerprint, PatchManifest& manifest,
                            BackupMender* mender) {
  std::optional<PatchManifest> read = readManifest(folder);
  if (read && mender != nullptr && !mender->manifestAsRecorded(folder)) {
    // It reads, and is not what was written: rebuilt where it can be, else
    // as unusable as one that does not read.
    read = mender->mendedManifest(folder);
    if (!read) return {VerdictKind::kUnusableManifest, "", {}, {}, {}, {}};
  }
  if (!read) {
    const std::string path = joinPath(folder, "manifest.json");
    // Gone or damaged, and the folder's recovery data can rebuild it:
    // Restore mends it first.
    const bool gone = !fileInfo(path);
    if (gone) {
      if (mender != nullptr) read = mender->mendedManifest(folder);
      if (!read) return {VerdictKind::kNoManifest, "", {}, {}, {}, {}};
    } else {
      // One that cannot be read now (held, no rights, a disk fault) says
      // why: it is not known to be damaged.
      Verdict verdict{VerdictKind::kUnusableManifest, "", {}, {}, {}, {}};
      Result<std::string> text = readWholeFile(path, 16u << 20);
      if (!text && text.error().code() != 0 && text.error().code() != fileTooLargeCode()) {
        verdict.detail = "manifest.json";
        verdict.cause = text.error().message();
        return verdict;
      }
      if (mender != nullptr) read = mender->mendedManifest(folder);
      if (!read) return verdict;
    }
  }
  if (read->CoreFingerprint != fingerprint) return {VerdictKind::kOtherCoreFiles, "", {}, {}, {}, {}};
  for (const auto& entry : read->Templates) {
    if (!isPlainFileName(entry.first)) return {VerdictKind::kNotPlainName, entry.first, {}, {}, {}, {}};
  }
  manifest = std::move(*read);
  return {};
}

// A backup of the same core files, read once for the walks back.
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
// every thread; no value where it names none.
template <class PathOf>
std::vector<std::optional<Result<std::string>>> hashesOf(std::size_t count, PathOf pathOf) {
  std::vector<std::optional<Result<std::string>>> digests(count);
  forEachIndex(count, [&](std::size_t i) {
    if (const std::optional<std::string> path = pathOf(i)) digests[i] = fileHash(*path);
  });
  return digests;
}

}  // namespace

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
  PatchManifest manifest;
  if (Verdict fits = readFittingManifest(folder, fingerprint, manifest, mender);
      fits.kind != VerdictKind::kUsable) {
    return fits;
  }
  std::vector<Other> linkable;
  for (const std::string& other : others) {
    PatchManifest read;
    if (other == folder || readFittingManifest(other, fingerprint, read, mender).kind != VerdictKind::kUsable)
      continue;
    linkable.push_back({other, std::move(read)});
  }

  // Each template must hold a rewrite of its walk (this run's, or an earlier
  // run's that a Restore of an earlier version of the tool put back) or the
  // original this Restore puts back (a Restore that did not finish). When
  // none holds a rewrite that differs from that original, there is nothing
  // left to restore.
  std::vector<std::string> chain{std::string(folder)};
  std::vector<std::pair<std::string, Walk>> walks;
  for (const auto& [name, hash] : manifest.Templates) walks.emplace_back(name, walkBack(name, hash, linkable));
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
      Verdict verdict{missing ? VerdictKind::kTemplateMissing : VerdictKind::kTemplateUnreadable, name, {}, {}, {}, {}};
      if (!missing) verdict.cause = now.error().message();
      return verdict;
    }
    const std::string& first = walk.digests.back();
    if (now.value() != first) {
      if (std::find(walk.digests.begin(), walk.digests.end(), now.value()) == walk.digests.end()) {
        return {VerdictKind::kTemplateChanged, name, {}, {}, {}, {}};
      }
      anyRewritten = true;
    }
    for (const Other* link : walk.links) {
      if (std::find(chain.begin(), chain.end(), link->folder) == chain.end()) chain.push_back(link->folder);
    }
  }
  if (!anyRewritten && !manifest.Templates.empty()) return {VerdictKind::kRestored, "", {}, {}, {}, {}};

  // Restore must never put a damaged copy over a working template, nor stop
  // halfway at a missing one: every copy is checked before anything changes.
  // A copy whose original digest is not recorded can only be checked for
  // being there.
  const auto copyOf = [&](std::size_t i) {
    const Walk& walk = walks[i].second;
    return joinPath(walk.source() != nullptr ? walk.source()->folder : std::string(folder), walks[i].first);
  };
  const std::vector<std::optional<Result<std::string>>> kept = hashesOf(walks.size(), [&](std::size_t i) {
    return isDigestText(walks[i].second.digests.back()) ? std::optional<std::string>(copyOf(i)) : std::nullopt;
  });
  std::vector<std::string> unverified;
  std::vector<CopyBack> copies;
  for (std::size_t i = 0; i < walks.size(); ++i) {
    const auto& [name, walk] = walks[i];
    const std::string copy = copyOf(i);
    const std::string detail = walk.source() != nullptr ? joinPath(baseName(walk.source()->folder), name) : name;
    const std::string recorded = kept[i] ? walk.digests.back() : std::string();
    Result<FileInfo> info = fileInfo(copy);
    if (!info) {
      // Gone, and its folder's recovery data can rebuild it: Restore mends
      // it first.
      if (mender == nullptr || !mender->mends(copy, recorded))
        return {VerdictKind::kCopyMissing, detail, {}, {}, {}, {}};
    } else if (info.value().isDir) {
      return {VerdictKind::kCopyDamaged, detail, {}, {}, {}, {}};
    } else if (!kept[i]) {
      unverified.push_back(name);
    } else if (!*kept[i]) {
      Verdict verdict{VerdictKind::kCopyUnreadable, detail, {}, {}, {}, {}};
      verdict.cause = kept[i]->error().message();
      return verdict;
    } else if (kept[i]->value() != walk.digests.back() &&
               (mender == nullptr || !mender->mends(copy, recorded))) {
      return {VerdictKind::kCopyDamaged, detail, {}, {}, {}, {}};
    }
    copies.push_back({name, copy, kept[i] ? walk.digests.back() : std::string()});
  }
  return {VerdictKind::kUsable, "", std::move(chain), std::move(unverified), std::move(copies), {}};
}

std::string_view verdictName(VerdictKind kind) {
  switch (kind) {
    case VerdictKind::kUsable: return "usable";
    case VerdictKind::kNoManifest: return "no-manifest";
    case VerdictKind::kUnusableManifest: return "unusable-manifest";
    case VerdictKind::kOtherCoreFiles: return "other-core-files";
    case VerdictKind::kNotPlainName: return "not-a-plain-file-name";
    case VerdictKind::kTemplateChanged: return "template-changed";
    case VerdictKind::kTemplateMissing: return "template-missing";
    case VerdictKind::kTemplateUnreadable: return "template-unreadable";
    case VerdictKind::kRolledBack: return "rolled-back";
    case VerdictKind::kRestored: return "restored";
    case VerdictKind::kCopyMissing: return "copy-missing";
    case VerdictKind::kCopyDamaged: return "copy-damaged";
    case VerdictKind::kCopyUnreadable: return "copy-unreadable";
    case VerdictKind::kChained: return "chained";
    case VerdictKind::kUnfinished: return "unfinished";
    case VerdictKind::kRunning: return "running";
  }
  return "unknown";
}

}  // namespace fm::engine
