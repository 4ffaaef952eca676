#include "engine/backup_verdict.h"

#include <optional>

#include "engine/backup_store.h"
#include "engine/checks.h"
#include "engine/operations.h"
#include "engine/templates.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::engine {

namespace {

// Restore's first tests: the folder's manifest can be read, is for these
// core files, and names plain files. Gives kUsable with the manifest in
// manifest, or the verdict of the first test that fails.
Verdict readFittingManifest(std::string_view folder, std::string_view fingerprint, PatchManifest& manifest) {
  std::optional<PatchManifest> read = readManifest(folder);
  if (!read) {
    return {fileInfo(joinPath(folder, "manifest.json")) ? VerdictKind::kUnusableManifest : VerdictKind::kNoManifest,
            "", {}, {}};
  }
  if (read->CoreFingerprint != fingerprint) return {VerdictKind::kOtherCoreFiles, "", {}, {}};
  for (const auto& entry : read->Templates) {
    if (!isPlainFileName(entry.first)) return {VerdictKind::kNotPlainName, entry.first, {}, {}};
  }
  manifest = std::move(*read);
  return {};
}

// Whether the newer backup was made from exactly the rewrites the older one
// recorded: the same templates, each copy of the newer one the older one's
// rewrite. An "original" that is not recorded links nothing.
bool madeFrom(const PatchManifest& newer, const PatchManifest& older) {
  if (newer.Templates.empty() || newer.Templates.size() != older.Templates.size()) return false;
  for (auto n = newer.Templates.begin(), o = older.Templates.begin(); n != newer.Templates.end(); ++n, ++o) {
    if (n->first != o->first || !isDigestText(n->second.Original) || n->second.Original != o->second.Patched) {
      return false;
    }
  }
  return true;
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
                    const std::vector<std::string>& older, PatchManifest* source) {
  PatchManifest manifest;
  if (Verdict fits = readFittingManifest(folder, fingerprint, manifest); fits.kind != VerdictKind::kUsable) {
    return fits;
  }

  // The chain back to the backup whose copies are the originals from before
  // the first of the runs. Every link is a newer backup made from the older
  // one's rewrites; a template edited, restored or updated in between breaks
  // it, and the chain ends there.
  std::vector<std::string> chain{std::string(folder)};
  std::vector<PatchManifest> links{std::move(manifest)};
  for (const std::string& candidate : older) {
    PatchManifest next;
    if (readFittingManifest(candidate, fingerprint, next).kind != VerdictKind::kUsable) continue;
    if (!madeFrom(links.back(), next)) continue;
    chain.push_back(candidate);
    links.push_back(std::move(next));
  }

  // Each template must hold a rewrite of the chain (the newest run's, or an
  // earlier run's that a Restore of an earlier version of the tool put back)
  // or the original this Restore puts back (a Restore that did not finish).
  // When none holds a rewrite that differs from that original, there is
  // nothing left to restore.
  bool anyRewritten = false;
  for (const auto& entry : links.front().Templates) {
    const std::string& name = entry.first;
    Result<std::string> current = fileHash(joinPath(templateFolder(root), name));
    if (!current) return {VerdictKind::kTemplateMissing, name, {}, {}};
    if (current.value() == links.back().Templates.at(name).Original) continue;
    bool rewrite = false;
    for (const PatchManifest& link : links) rewrite = rewrite || current.value() == link.Templates.at(name).Patched;
    if (!rewrite) return {VerdictKind::kTemplateChanged, name, {}, {}};
    anyRewritten = true;
  }
  if (!anyRewritten && !links.front().Templates.empty()) return {VerdictKind::kRestored, "", {}, {}};

  // Restore must never put a damaged copy over a working template, nor stop
  // halfway at a missing one: every copy is checked before anything changes.
  // A copy whose original digest is not recorded can only be checked for
  // being there.
  const std::string& from = chain.back();
  const auto copyDetail = [&](const std::string& name) {
    return chain.size() == 1 ? name : joinPath(baseName(from), name);
  };
  std::vector<std::string> unverified;
  for (const auto& [name, hash] : links.back().Templates) {
    const std::string copy = joinPath(from, name);
    Result<FileInfo> info = fileInfo(copy);
    if (!info) return {VerdictKind::kCopyMissing, copyDetail(name), {}, {}};
    if (!isDigestText(hash.Original)) {
      if (info.value().isDir) return {VerdictKind::kCopyDamaged, copyDetail(name), {}, {}};
      unverified.push_back(name);
      continue;
    }
    Result<std::string> kept = fileHash(copy);
    if (!kept || kept.value() != hash.Original) return {VerdictKind::kCopyDamaged, copyDetail(name), {}, {}};
  }
  if (source != nullptr) *source = std::move(links.back());
  return {VerdictKind::kUsable, "", std::move(chain), std::move(unverified)};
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
    case VerdictKind::kRestored: return "restored";
    case VerdictKind::kCopyMissing: return "copy-missing";
    case VerdictKind::kCopyDamaged: return "copy-damaged";
    case VerdictKind::kChained: return "chained";
    case VerdictKind::kRunning: return "running";
  }
  return "unknown";
}

}  // namespace fm::engine
