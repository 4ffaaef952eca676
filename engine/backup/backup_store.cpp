/*
 * Names and finds backup folders by a fingerprint prefix, and writes and reads the manifest inside
 * them. Folder names are built with the same fingerprintPrefix that findBackupCandidates matches,
 * so a change to it hides existing backups. A manifest is encoded, written under a temporary name,
 * compared and renamed; readManifest opens only the final name, so a leftover temporary file is
 * never taken for a manifest.
 */
#include "engine/backup/backup_store.h"

#include <algorithm>
#include <cstdio>

#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::engine {

namespace {

constexpr std::string_view kManifestName = "manifest.json";
constexpr std::string_view kManifestTemp = "manifest.json.halvoran_tmp";

// Pads but never cuts: 7 gives "07", while 123 would give "123" and break the fixed width that
// sorting by name relies on.
std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string fourDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", value);
  return text;
}

}  // namespace

std::string supportRoot(std::string_view root) { return joinPath(root, "Halvoran_LIS_Tools"); }

std::array<std::string, 2> backupSearchRoots(std::string_view root) {
  return {joinPath(supportRoot(root), "backups", "print"),
          joinPath(root, "Halvoran_Maintenance", "backups", "print")};
}

std::string fingerprintPrefix(std::string_view fingerprint) {
  // A fingerprint shorter than 16 characters is taken whole, as substr stops at its end.
  return std::string(fingerprint.substr(0, 16)) + "_";
}

std::string backupFolderName(std::string_view fingerprint, const LocalTime& t) {
  // 5 March 2024, 14:07:09 gives the prefix and "20240305_140709".
  return fingerprintPrefix(fingerprint) + fourDigits(t.year) + twoDigits(t.month) + twoDigits(t.day) + "_" +
         twoDigits(t.hour) + twoDigits(t.minute) + twoDigits(t.second);
}

std::string createdText(const LocalTime& t) {
  std::string text = fourDigits(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + "T" +
                     twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
  if (t.utcOffsetMinutes == 0) return text + "Z";
  // The sign is taken off before dividing, or both parts would carry it: -330 becomes 330, then 5
  // and 30, so "-05:30".
  const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
  return text + (t.utcOffsetMinutes < 0 ? "-" : "+") + twoDigits(offset / 60) + ":" + twoDigits(offset % 60);
}

namespace {

// Where the text read back first differs from the text written, as a text of
// the catalogue.
std::string manifestDifference(std::string_view readBack, std::string_view text) {
  // The four-iterator form stops at the shorter text. If one text is the start of the other, no
  // byte differs and the two sizes are reported instead.
  const auto [a, b] = std::mismatch(readBack.begin(), readBack.end(), text.begin(), text.end());
  if (a != readBack.end() && b != text.end()) {
    return i18n::fill(i18n::tr("copyByte"), {static_cast<long long>(a - readBack.begin())});
  }
  return i18n::fill(i18n::tr("copySize"),
                    {static_cast<long long>(readBack.size()), static_cast<long long>(text.size())});
}

}  // namespace

Status writeManifest(std::string_view folder, const PatchManifest& manifest) {
  const std::string target = joinPath(folder, kManifestName);
  const std::string temp = joinPath(folder, kManifestTemp);
  // The removal's result is dropped, so the caller gets the error that stopped the write.
  const auto fail = [&](Error error) -> Status {
    (void)removePath(temp);
    return error;
  };
  const std::string text = encodeManifest(manifest);
  // Read back before the rename: a manifest that does not say what was
  // written would keep Restore from the copies. Written once more if not.
  std::string difference;
  // Only a differing text earns the second attempt; a failed write, read or rename ends the call
  // at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (Status written = writeSyncedFile(temp, text, kRecordFileMode); !written) return fail(written.error());
    Result<std::string> readBack = readWholeFile(temp, text.size() + 1);
    if (!readBack) return fail(readBack.error());
    if (readBack.value() == text) {
      if (Status renamed = renameReplace(temp, target); !renamed) return fail(renamed.error());
      return {};
    }
    // The second attempt overwrites this, so the error describes the last difference.
    difference = manifestDifference(readBack.value(), text);
  }
  return fail(i18n::keyedError("manifestNotProven", {nativePathText(temp), difference}));
}

std::vector<std::string> findBackupCandidates(std::string_view searchRoot, std::string_view fingerprint) {
  Result<std::vector<DirEntry>> entries = listDir(searchRoot);
  if (!entries) return {};
  const std::string prefix = fingerprintPrefix(fingerprint);
  std::vector<std::string> names;
  for (DirEntry& entry : entries.value()) {
    // A name shorter than the prefix compares unequal, and a plain file with a fitting name is
    // skipped.
    if (entry.isDir && entry.name.compare(0, prefix.size(), prefix) == 0) names.push_back(std::move(entry.name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

std::vector<std::string> candidateFolders(std::string_view root, std::string_view fingerprint) {
  std::vector<std::string> folders;
  // The roots' lists are joined, not merged by time: a newer folder in the older root still comes
  // after all of the current root's.
  for (const std::string& searchRoot : backupSearchRoots(root)) {
    for (const std::string& name : findBackupCandidates(searchRoot, fingerprint)) {
      folders.push_back(joinPath(searchRoot, name));
    }
  }
  return folders;
}

std::optional<PatchManifest> readManifest(std::string_view folder) {
  Result<std::string> text = readWholeFile(joinPath(folder, kManifestName), kMaxManifestBytes);
  // The reason is lost here; readFittingManifest looks at the file again to tell an absent
  // manifest from an unreadable one.
  if (!text) return std::nullopt;
  return decodeManifest(text.value());
}

}  // namespace fm::engine
