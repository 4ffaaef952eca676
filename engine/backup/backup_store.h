#pragma once
// The backup store: where backup folders live under a PC LIS main folder, how
// they are named, and manifest.json in each of them. Nothing here looks texts
// up or shows anything; Apply Fix and Restore decide what an error means.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/manifest.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace fm::engine {

// "Halvoran_LIS_Tools" directly under the main folder.
std::string supportRoot(std::string_view root);

// The two backup search roots in search order: the current root
// (supportRoot\backups\print), where new backups go, and the older root
// Halvoran_Maintenance\backups\print, which is only read.
std::array<std::string, 2> backupSearchRoots(std::string_view root);

// The first 16 characters of the fingerprint and "_": every backup folder of
// that fingerprint begins with it.
std::string fingerprintPrefix(std::string_view fingerprint);

// The name of a new backup folder: fingerprintPrefix and the local time as
// YYYYMMDD_HHMMSS (32 characters), so that descending names are newest first.
std::string backupFolderName(std::string_view fingerprint, const LocalTime& time);

// Whether a folder name has the form every backup folder's name begins with:
// 16 lower-case hexadecimal digits and "_", a fingerprint's prefix (of these
// core files or of others).
bool hasFingerprintPrefixForm(std::string_view name);

// When the run of a backup folder began, in seconds since 1970-01-01 UTC, to
// order runs by time whatever core files they were made for: the manifest's
// "created" (created, with its offset) where it reads as RFC 3339, else the
// time part of the folder's name read as UTC; none where neither tells.
std::optional<long long> runStartTime(std::string_view folderName, std::string_view created);

// A local time as RFC 3339 with whole seconds and the offset ("+08:00",
// "-05:00", or "Z" for offset zero): the manifest's "created" text.
std::string createdText(const LocalTime& time);

// Writes bytes to target through the temporary file temp beside it: flushed
// to the disk, read back and written once more if it differs, then renamed
// over target, so target is whole or as it was. The temporary file is
// removed on failure. Errors: the file system's, or notProven (naming the
// temporary file and the first difference) when it differs also when
// written again.
Status writeReadBack(std::string_view target, std::string_view temp, std::string_view bytes, unsigned mode,
                     Kind notProven);

// Writes the manifest as manifest.json into the folder (0644): first into a
// temporary file there, flushed to the disk, then renamed over manifest.json,
// so the file is whole or absent, never half-written. The temporary file is
// read back before the rename and written once more if it differs; the
// temporary file is removed on failure. Errors: the file system's, or
// manifestNotProven (naming the temporary file and the first difference)
// when it differs also when written again.
Status writeManifest(std::string_view folder, const PatchManifest& manifest);

// The names of the folders in searchRoot that begin with the fingerprint's
// prefix (bytes compared exactly), in descending byte order. Never fails: a
// root that cannot be listed gives no names.
std::vector<std::string> findBackupCandidates(std::string_view searchRoot, std::string_view fingerprint);

// The backup folders of both search roots that belong to the fingerprint, as
// paths, in the order Restore tries them: the current root's candidates,
// then the older root's.
std::vector<std::string> candidateFolders(std::string_view root, std::string_view fingerprint);

// What a backup copy is, against the digest recorded for the original it
// stands for: the one rule that Restore's verdicts and the undo of runs
// that did not finish both judge copies by.
enum class CopyState {
  kIntact,      // a file with the recorded digest (or, none recorded, a file)
  kMissing,     // nothing of that name
  kDamaged,     // a file with another digest, or a folder in its place
  kUnreadable,  // there, and cannot be read now (held, no rights, a disk fault)
};
struct CopyCheck {
  CopyState state = CopyState::kIntact;
  Message cause;  // kUnreadable: the system's error
};
// digest is the copy's fileHash as taken by the caller; null where the
// caller took none because no digest was recorded (original is not a
// digest text): then only that a file is there is judged.
CopyCheck judgeCopy(std::string_view path, const Result<std::string>* digest, std::string_view original);

// The manifest of a backup folder, or no value when manifest.json is absent,
// unreadable, too large or unusable (decodeManifest).
std::optional<PatchManifest> readManifest(std::string_view folder);

}  // namespace fm::engine
