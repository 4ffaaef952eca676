/*
 * Names, finds, writes and judges the backup folders of two stores below the root. A folder's name
 * joins a fingerprint prefix and the local time of the run; findBackupCandidates matches the
 * prefix and runStartTime can parse the time back out. Manifests go through writeReadBack, which
 * puts a file under its final name only once its bytes have been read back equal.
 */
#include "engine/backup/backup_store.h"

#include <algorithm>
#include <cstdio>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/syserror.h"

namespace fm::engine {

namespace {

constexpr std::string_view kManifestName = "manifest.json";
constexpr std::string_view kManifestTemp = "manifest.json.halvoran_tmp";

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

// Callers rely on the order: index 0 is the current store, 1 the older one.
std::array<std::string, 2> backupSearchRoots(std::string_view root) {
  return {joinPath(supportRoot(root), "backups", "print"),
          joinPath(root, "Halvoran_Maintenance", "backups", "print")};
}

std::string fingerprintPrefix(std::string_view fingerprint) {
  return std::string(fingerprint.substr(0, 16)) + "_";
}

std::string backupFolderName(std::string_view fingerprint, const LocalTime& t) {
  // Fixed widths with the largest unit first make text order equal time order. Prefix 17, date 8,
  // underscore 1 and time 6 characters give the 32 that runStartTime expects.
  return fingerprintPrefix(fingerprint) + fourDigits(t.year) + twoDigits(t.month) + twoDigits(t.day) + "_" +
         twoDigits(t.hour) + twoDigits(t.minute) + twoDigits(t.second);
}

bool hasFingerprintPrefixForm(std::string_view name) {
  // The size test guards name[16]. Upper-case hex digits do not pass below, and what follows the
  // underscore is left unchecked.
  if (name.size() < 17 || name[16] != '_') return false;
  return std::all_of(name.begin(), name.begin() + 16,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, long long m, long long d) {
  // The year is taken to start in March, so a leap day comes last: January and February become
  // months 10 and 11 of the year before.
  y -= m <= 2;
  // Floors for negative years too: -1 gives (-1 - 399) / 400 = -1, where plain division would give
  // 0.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The digits text[at, at + count) as a number, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<long long> secondsOf(int year, int month, int day, int hour, int minute, int second) {
  // The -1 of digitsAt lies below each lower bound, so malformed digits end here. Second 60 admits
  // a leap second.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

std::optional<long long> runStartTime(std::string_view folderName, std::string_view created) {
  // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM.
  if (created.size() >= 20 && created[4] == '-' && created[7] == '-' && created[10] == 'T' &&
      created[13] == ':' && created[16] == ':') {
    std::optional<long long> local =
        secondsOf(digitsAt(created, 0, 4), digitsAt(created, 5, 2), digitsAt(created, 8, 2),
                  digitsAt(created, 11, 2), digitsAt(created, 14, 2), digitsAt(created, 17, 2));
    const std::string_view zone = created.substr(19);
    if (local && zone == "Z") return local;
    if (local && zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
      const int hours = digitsAt(zone, 1, 2), minutes = digitsAt(zone, 4, 2);
      if (hours >= 0 && minutes >= 0) {
        // Local time minus its offset is UTC: +02:00 gives 7200 seconds, so 10:00 becomes 08:00.
        const long long offset = (hours * 60LL + minutes) * 60;
        return zone[0] == '+' ? *local - offset : *local + offset;
      }
    }
  }
  // The name: fingerprint prefix, YYYYMMDD_HHMMSS.
  if (folderName.size() == 32 && hasFingerprintPrefixForm(folderName) && folderName[25] == '_') {
    // The name carries no zone, so its local time is returned as written, without conversion to
    // UTC.
    return secondsOf(digitsAt(folderName, 17, 4), digitsAt(folderName, 21, 2), digitsAt(folderName, 23, 2),
                     digitsAt(folderName, 26, 2), digitsAt(folderName, 28, 2), digitsAt(folderName, 30, 2));
  }
  return std::nullopt;
}

std::string createdText(const LocalTime& t) {
  std::string text = fourDigits(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + "T" +
                     twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
  if (t.utcOffsetMinutes == 0) return text + "Z";
  // The sign is split off first, because % on a negative value would give negative digits: -210
  // minutes becomes -03:30.
  const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
  return text + (t.utcOffsetMinutes < 0 ? "-" : "+") + twoDigits(offset / 60) + ":" + twoDigits(offset % 60);
}

namespace {

// Where the bytes read back first differ from those written: the offset of
// the first byte that differs, or both sizes.
Message readBackDifference(std::string_view readBack, std::string_view text) {
  // The four-iterator form stops at the shorter end, so when one text begins with the other the
  // sizes are reported instead of an offset.
  const auto [a, b] = std::mismatch(readBack.begin(), readBack.end(), text.begin(), text.end());
  if (a != readBack.end() && b != text.end()) return Message(Kind::copyByte, {a - readBack.begin()});
  return Message(Kind::copySize, {readBack.size(), text.size()});
}

}  // namespace

Status writeReadBack(std::string_view target, std::string_view temp, std::string_view bytes, unsigned mode,
                     Kind notProven) {
  const std::string tempPath(temp);
  // Each failure drops the temporary file; the target keeps its old content until the rename. The
  // removal's own result is ignored, so the error reported is the one that ended the write.
  const auto fail = [&](Error error) -> Status {
    (void)removePath(tempPath);
    return error;
  };
  Message difference;
  // Only differing bytes earn a second attempt; an error from writing, reading or renaming ends
  // the call.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (Status written = writeSyncedFile(tempPath, bytes, mode); !written) return fail(written.error());
    // The limit is one byte over the expected size, so a file that came back longer cannot pass as
    // equal.
    Result<std::string> readBack = readWholeFile(tempPath, bytes.size() + 1);
    if (!readBack) return fail(readBack.error());
    if (readBack.value() == bytes) {
      if (Status renamed = renameReplace(tempPath, target); !renamed) return fail(renamed.error());
      return {};
    }
    difference = readBackDifference(readBack.value(), bytes);
  }
  return fail(Error(notProven, {nativePathText(tempPath), difference}));
}

Status writeManifest(std::string_view folder, const PatchManifest& manifest) {
  // Read back before the rename: a manifest that does not say what was
  // written would keep Restore from the copies. Written once more if not.
  return writeReadBack(joinPath(folder, kManifestName), joinPath(folder, kManifestTemp),
                       encodeManifest(manifest), kRecordFileMode, Kind::manifestNotProven);
}

std::vector<std::string> findBackupCandidates(std::string_view searchRoot, std::string_view fingerprint) {
  Result<std::vector<DirEntry>> entries = listDir(searchRoot);
  if (!entries) return {};
  const std::string prefix = fingerprintPrefix(fingerprint);
  std::vector<std::string> names;
  for (DirEntry& entry : entries.value()) {
    if (entry.isDir && entry.name.compare(0, prefix.size(), prefix) == 0)
      names.push_back(std::move(entry.name));
  }
  // The prefix is shared, so the time in the name decides and the newest comes first.
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

std::vector<std::string> candidateFolders(std::string_view root, std::string_view fingerprint) {
  std::vector<std::string> folders;
  for (const std::string& searchRoot : backupSearchRoots(root)) {
    // Each store is sorted on its own: the current store's folders precede the older one's,
    // whatever their times.
    for (const std::string& name : findBackupCandidates(searchRoot, fingerprint)) {
      folders.push_back(joinPath(searchRoot, name));
    }
  }
  return folders;
}

CopyCheck judgeCopy(std::string_view path, const Result<std::string>* digest, std::string_view original) {
  // A null digest means the caller has none to compare, and one holding an error that hashing
  // failed; in both cases the file system is asked about the path.
  if (digest != nullptr && *digest) {
    return {digest->value() == original ? CopyState::kIntact : CopyState::kDamaged, {}};
  }
  Result<FileInfo> info = fileInfo(path);
  if (!info) {
    if (isNotFoundCode(info.error().code())) return {CopyState::kMissing, {}};
    return {CopyState::kUnreadable, info.error()};
  }
  // A folder can never be put back as a template.
  if (info.value().isDir) return {CopyState::kDamaged, {}};
  if (digest == nullptr) return {};
  return {CopyState::kUnreadable, digest->error()};
}

std::optional<PatchManifest> readManifest(std::string_view folder) {
  Result<std::string> text = readWholeFile(joinPath(folder, kManifestName), kMaxManifestBytes);
  // An unreadable manifest and one that does not decode can look the same to the caller.
  if (!text) return std::nullopt;
  return decodeManifest(text.value());
}

}  // namespace fm::engine
