#pragma once
// Why a backup folder can or cannot be restored onto an installation: the
// tests that Restore applies to each candidate, with their reasons, and the
// chain of backups that repeated Apply Fix runs leave.

#include <string>
#include <string_view>
#include <vector>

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
  kRestored,          // every template holds the original Restore would put back
  kCopyMissing,       // a backup copy is missing
  kCopyDamaged,       // a backup copy differs from the original it stands for, or cannot be read
  // Not a verdict of judgeBackup: a backup that a usable newer one was made
  // from (its rewrites are the newer one's copies), so Restore reaches it
  // through that one; the detail names the newer one.
  kChained,
  // Not a verdict of judgeBackup: a folder without manifest.json that a run
  // working on the folder now is filling (operationRunning, folder_guard.h).
  kRunning,
};

struct Verdict {
  VerdictKind kind = VerdictKind::kUsable;
  std::string detail;  // the template or key concerned, where there is one
  // Usable: the backup folders Restore goes through, this one first; the
  // last is the one whose copies it puts back (see judgeBackup).
  std::vector<std::string> chain;
  // Usable: the templates whose copies were checked only for being there,
  // because the manifest records no digest of the original for them (a
  // manifest of an earlier version of the tool).
  std::vector<std::string> unverified;
};

// Whether a manifest's "original" can be checked against: a digest text of
// 64 lower-case hexadecimal digits.
bool isDigestText(std::string_view text);

// The verdict on the backup folder for the installation at root with the
// given core fingerprint, by Restore's tests in Restore's order:
//  1. the manifest can be read, is for these core files and its keys are
//     plain file names;
//  2. the chain: when every copy of the backup is exactly the rewrite that
//     an older backup recorded for the same templates (its copies' digests
//     are the older manifest's "patched" digests, name for name), the
//     backup was made by an Apply Fix run on templates that an earlier run
//     had rewritten, and the originals are the older backup's; so on back.
//     older lists the candidate folders after this one in Restore's order;
//     of them, the first that links continues the chain;
//  3. every template in place holds its rewrite or an original of the chain
//     (a Restore that did not finish), and at least one still holds a
//     rewrite: otherwise the verdict is kRestored;
//  4. every copy that Restore would put back (those of the last backup of
//     the chain) is there and has its "original" digest; where the manifest
//     records none, only that the copy is there as a file.
// A usable backup with an empty manifest names no templates and is usable
// as it stands. When the backup is usable and source is given, the manifest
// of the chain's last backup is put there.
Verdict judgeBackup(std::string_view root, std::string_view folder, std::string_view fingerprint,
                    const std::vector<std::string>& older = {}, PatchManifest* source = nullptr);

// A stable word for a verdict kind ("usable", "no-manifest", ...).
std::string_view verdictName(VerdictKind kind);

}  // namespace fm::engine
