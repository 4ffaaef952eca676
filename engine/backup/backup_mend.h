#pragma once
// The recovery data of a backup folder and the mending of the folder from
// it. Apply Fix writes it once manifest.json is in place: PAR 2.0 files
// (par2/recovery.h) named backup.par2 and backup.volFIRST+COUNT.par2 beside
// the copies, covering every copy and manifest.json, so that any PAR 2.0
// tool can verify and repair the folder too. Restore, its plan and
// `fontmend backups --mend` use it to rebuild a copy or a manifest.json
// that is damaged, cut short or gone. Backups of the older store
// (Halvoran_Maintenance) are only read by this system and never mended, and
// a folder without recovery data (made by an earlier version) is judged as
// it stands.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/manifest.h"
#include "platform/result.h"

namespace fm::par2 {
struct DescribedFile;
}  // namespace fm::par2

namespace fm::engine {

inline constexpr std::string_view kRecoveryBaseName = "backup";

// The slice size of the recovery data of files of these sizes (the copies'
// and manifest.json's).
std::uint64_t recoverySliceSize(const std::vector<std::uint64_t>& sizes);

// What the recovery data records of one copy (its length, MD5s and slice
// checksums), made ahead of writeRecoveryData at a slice size from the copy
// as it stands, read in full: so that the work can be done where a thread is
// free (Apply Fix's ordering thread, while the workers prepare the next
// templates). Used where the set's slice size turns out the same and the
// copy still has that length; else writeRecoveryData reads the copy for it.
class CopyDescription final {
 public:
  // Errors: the file system's.
  static Result<std::shared_ptr<CopyDescription>> read(std::string_view path, std::string name,
                                                       std::uint64_t sliceSize);
  const std::shared_ptr<const par2::DescribedFile>& described() const { return described_; }

 private:
  std::shared_ptr<const par2::DescribedFile> described_;
};

// Writes the recovery data for the copies (plain file names in the folder)
// and the folder's manifest.json, taking the copies' descriptions from
// described where it has them (by name; each is used up). Each recovery
// file goes to a temporary file in the folder, flushed, read back and
// compared (written once more if it differs), then renamed into place. On
// failure the recovery files written are removed again. Errors: the file
// system's, or recoveryNotProven naming the file and the first difference.
Status writeRecoveryData(std::string_view folder, const std::vector<std::string>& copies,
                         const std::map<std::string, std::shared_ptr<CopyDescription>>& described = {});

// Removes what a run cut off while it wrote recovery data or mended a
// backup leaves in the backup folders of the current store: temporary files
// (NAME.halvoran_tmp) of recovery files and of mended files. Call with the
// folder's lock held. Failures are ignored (the next run tries again).
void removeLeftoverMendFiles(std::string_view root);

// Whether the folder holds recovery files (any *.par2).
bool hasRecoveryData(std::string_view folder);

enum class RecoveryState {
  kNone,      // no recovery data, or in the older store
  kIntact,    // every file of the recovery set is as recorded
  kMendable,  // the damaged files can be rebuilt from the recovery data
  kLost,      // damage beyond the recovery data (or unreadable recovery data)
  // Only in Restore's plan: recovery data is there, and nothing Restore
  // needs from the folder failed, so it was not checked against it.
  kPresent,
};

// A stable word for a state ("none", "intact", "mendable", "beyond_repair",
// "present").
std::string_view recoveryStateName(RecoveryState state);

// What the recovery data says of one folder, read without writing.
struct FolderRecovery {
  RecoveryState state = RecoveryState::kNone;
  std::vector<std::string> damaged;  // the files of the set not intact, by name
  // Mendable: each damaged file's SHA-256 digest text as rebuilt.
  std::map<std::string, std::string> rebuiltDigests;
  // Mendable with manifest.json among the damaged: its rebuilt text.
  std::optional<std::string> rebuiltManifest;
  // Recovery files of this system with bytes that are no packet, or missing
  // from the set it writes (a run cut off while it wrote them).
  std::vector<std::string> damagedRecoveryFiles;
  Message cause;  // kLost: why, as the format or the file system says
};

// Checks the folder's files against its recovery data and, where files are
// damaged, rebuilds them in memory to know whether they can be mended.
FolderRecovery checkFolderRecovery(std::string_view folder);

// What mending a folder did.
struct MendOutcome {
  std::vector<std::string> mended;                  // files rebuilt and written back
  std::vector<std::string> recoveryFilesRewritten;  // damaged recovery files made anew
};

// Rebuilds the folder's damaged files and writes each back (temporary file,
// flushed, read back and compared, renamed over the damaged one). A file
// named in expected must rebuild to that SHA-256 digest text. With the
// files of the set all intact after it, recovery files of this system
// (backup*.par2) that hold damaged bytes are written anew. Errors: the file
// system's; mendFail naming a file the recovery data cannot rebuild (or not
// to its expected digest); recoveryNotProven.
Result<MendOutcome> mendFolder(std::string_view folder,
                               const std::map<std::string, std::string>& expected = {});

// What Restore's plan learns of the backup folders it judges: asked by
// judgeBackup only for a copy or a manifest.json that fails, it checks that
// folder's recovery data once and says whether the file can be rebuilt, and
// keeps which files the plan counted on being mended.
class BackupMender {
 public:
  // root: the PC LIS main folder (the older store there is never mended).
  explicit BackupMender(std::string_view root);

  // Whether the copy at path can be rebuilt, to the SHA-256 digest text
  // digest (any content where digest is empty); counted on if so.
  bool mends(std::string_view path, std::string_view digest);
  // The folder's manifest as rebuilt, where manifest.json can be; counted on if so.
  std::optional<PatchManifest> mendedManifest(std::string_view folder);
  // Whether the folder's manifest.json, which reads as a manifest, is the one
  // its recovery data records (length and MD5): a flipped bit can leave a
  // manifest that reads and says something else. True where no recovery
  // data records it, or it cannot be read.
  bool manifestAsRecorded(std::string_view folder);

  // The folders looked at, with what their recovery data says.
  const std::map<std::string, FolderRecovery>& looked() const { return looked_; }
  // Per folder the files counted on being mended, with their digests.
  const std::map<std::string, std::map<std::string, std::string>>& counted() const { return counted_; }

 private:
  const FolderRecovery* recoveryOf(std::string_view folder);
  bool manifestMatchesRecord(std::string_view folder);

  std::string olderStore_;
  std::map<std::string, FolderRecovery> looked_;
  std::map<std::string, std::map<std::string, std::string>> counted_;
  std::map<std::string, bool> manifestChecked_;  // manifestAsRecorded, once per folder
};

}  // namespace fm::engine
