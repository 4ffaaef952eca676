#pragma once
// Installation checks and fingerprints: whether a folder is a PC LIS main
// folder, whether PC LIS is running, the digest text of a file, a plain file
// copy, and the core fingerprint that ties a backup to a release of the PC LIS
// core files. None keeps state between calls; apart from copyFile's target
// they only read.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm::engine {

// The core files, in fingerprint order, looked up directly in the main folder.
inline constexpr std::array<std::string_view, 7> kCoreFiles = {
    "LIS.exe",     "psk.ui.block1.dll", "psk.ui.block2.dll", "psk.ui.block3.dll",
    "Ng.Data.dll", "Ng.Socket.dll",     "URIT_5160.dll",
};

// Succeeds when root holds a file LIS.exe and a folder files\template.
// Otherwise the error is of kind badroot (no LIS.exe, or it is a folder, or
// the lookup failed) or badtemplate.
Status validateRoot(std::string_view root);

// Whether PC LIS is running: "tasklist /FI "IMAGENAME eq LIS.exe" /NH" found
// through PATH only and run by its full path; yes when it ends with status 0
// and its combined output, lower-cased, holds "lis.exe". Every failure (no
// tasklist, a different tasklist planted in the working folder, a start
// failure, a non-zero status) answers no.
bool lisRunning();

// The same check, with whether it could tell: the operations go on as if
// PC LIS were not running when it cannot, and the front ends say so with
// the reason (runningCheckText), while a report of the folder says "cannot
// be told".
struct RunningCheck {
  enum class State { kNo, kYes, kUnknown };
  enum class Cause {
    kNone,
    kNoTasklist,  // no tasklist on the search path
    kPlanted,     // a different tasklist in the working folder: not run
    kNotStarted,  // it could not be started (error)
    kExitStatus,  // it ended with a status other than 0 (exitCode, output)
  };
  State state = State::kNo;
  Cause cause = Cause::kNone;
  std::string program;  // the tasklist found, where one was
  std::optional<Error> error;
  int exitCode = 0;
  std::string output;  // what it wrote, trimmed: the system's own words
};
RunningCheck checkLisRunning();

// The SHA-256 digest text (64 lower-case hex digits) of a file, read in
// chunks. Errors: the open or read error of the file system.
Result<std::string> fileHash(std::string_view path);

// Copies the bytes of source to target, creating the target's missing folders
// (0755) and the target (0666) or cutting it to zero, and flushes the copy to
// the disk before closing it. Nothing is rolled back:
// after a failed copy the partial target stays. Errors: the file system's.
// With digest given, the SHA-256 digest text of the bytes copied is put
// there (the source read once for both).
Status copyFile(std::string_view source, std::string_view target, std::string* digest = nullptr);

// copyFile, and the copy read back from the disk before anything relies on
// it: it must have the digest expected where one is given (the digest the
// source is recorded with, which the caller has checked it against), else
// the digest of the bytes the copy read from source. A copy that does not
// is written once more; when that one fails too, or the copy is its source
// and the source does not have expected, the error (key copyNotProven)
// names the template (name), the copy and the first difference, and the
// copy is removed. A file at target is removed before each copy is written,
// so that the copy is a file of its own: a target that is another name of
// source (a hard link) would otherwise be cut to zero, and source with it. Gives the digest of the copy as
// read back. Errors: the file system's, or copyNotProven.
Result<std::string> copyReadBack(std::string_view source, std::string_view target, std::string_view name,
                                 std::string_view expected = {});

// Where a copy first differs from the file it was copied from: the byte
// offset of the first byte that differs (copyByte), or, where one is the
// beginning of the other, both sizes (copySize). None when the two hold the
// same bytes. Errors: the file system's.
Result<std::optional<Message>> firstDifference(std::string_view copy, std::string_view source);

// The digest text over the core files present in root: for each name of
// kCoreFiles whose lookup succeeds, the line name ":" fileHash "\n". A core
// file that is absent is skipped; one that exists but cannot be read as a
// file fails the whole fingerprint with its fileHash error, and so does one
// whose lookup fails for another reason than its absence (with that error).
Result<std::string> coreFingerprint(std::string_view root);

}  // namespace fm::engine
