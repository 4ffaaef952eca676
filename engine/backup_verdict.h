#pragma once
// Why a backup folder can or cannot be restored onto an installation: the
// tests that Restore applies to each candidate, with their reasons.

#include <string>
#include <string_view>

#include "engine/manifest.h"

namespace fm::engine {

enum class VerdictKind {
  kUsable,            // every test passed
  kNoManifest,        // no manifest.json (a run that did not finish)
  kUnusableManifest,  // manifest.json that cannot be read as a manifest
  kOtherCoreFiles,    // made for other PC LIS core files
  kNotPlainName,      // a key that is not a plain file name
  kTemplateChanged,   // a template differs from its rewritten form
  kTemplateMissing,   // a template is missing or cannot be read
  kCopyMissing,       // a backup copy is missing
  kCopyDamaged,       // a backup copy differs from the original it stands for, or cannot be read
};

struct Verdict {
  VerdictKind kind = VerdictKind::kUsable;
  std::string detail;  // the template or key concerned, where there is one
};

// The verdict on the backup folder for the installation at root with the
// given core fingerprint, by Restore's tests in Restore's order: the
// manifest, the core files, the keys, the templates in place, and last every
// backup copy that Restore would put back, whose digest must be its
// original's. When the backup is usable and manifest is given, the manifest
// read is put there.
Verdict judgeBackup(std::string_view root, std::string_view folder, std::string_view fingerprint,
                    PatchManifest* manifest = nullptr);

// A stable word for a verdict kind ("usable", "no-manifest", ...).
std::string_view verdictName(VerdictKind kind);

}  // namespace fm::engine
