#include "engine/backup_verdict.h"

#include "engine/backup_store.h"
#include "engine/checks.h"
#include "engine/operations.h"
#include "engine/templates.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::engine {

Verdict judgeBackup(std::string_view root, std::string_view folder, std::string_view fingerprint,
                    PatchManifest* usable) {
  std::optional<PatchManifest> manifest = readManifest(folder);
  if (!manifest) {
    return {fileInfo(joinPath(folder, "manifest.json")) ? VerdictKind::kUnusableManifest : VerdictKind::kNoManifest,
            ""};
  }
  if (manifest->CoreFingerprint != fingerprint) return {VerdictKind::kOtherCoreFiles, ""};
  for (const auto& [name, hash] : manifest->Templates) {
    if (!isPlainFileName(name)) return {VerdictKind::kNotPlainName, name};
  }
  // A template may already hold its original again: a Restore that did not
  // finish put it back. That is fine while some template still holds its
  // rewrite; when none does, the backup has been restored already.
  bool anyRewritten = false;
  std::string restored;
  for (const auto& [name, hash] : manifest->Templates) {
    Result<std::string> current = fileHash(joinPath(templateFolder(root), name));
    if (!current) return {VerdictKind::kTemplateMissing, name};
    if (current.value() == hash.Patched) {
      anyRewritten = true;
    } else if (current.value() == hash.Original) {
      if (restored.empty()) restored = name;
    } else {
      return {VerdictKind::kTemplateChanged, name};
    }
  }
  if (!anyRewritten && !restored.empty()) return {VerdictKind::kTemplateChanged, restored};
  // Restore must never put a damaged copy over a working template, nor stop
  // halfway at a missing one: every copy is checked before anything changes.
  for (const auto& [name, hash] : manifest->Templates) {
    const std::string copy = joinPath(folder, name);
    if (!fileInfo(copy)) return {VerdictKind::kCopyMissing, name};
    Result<std::string> kept = fileHash(copy);
    if (!kept || kept.value() != hash.Original) return {VerdictKind::kCopyDamaged, name};
  }
  if (usable != nullptr) *usable = std::move(*manifest);
  return {};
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
    case VerdictKind::kCopyMissing: return "copy-missing";
    case VerdictKind::kCopyDamaged: return "copy-damaged";
  }
  return "unknown";
}

}  // namespace fm::engine
