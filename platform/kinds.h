#pragma once
// What the system can say: every failure, outcome, refusal and part of a
// message the engine and the platform report, as a kind. An Error or a
// Message carries its kind and its arguments; text is made from them in a
// language only by the front ends (i18n::say), never below them.
//
// Beside each kind stands its stable code: the value scripts read in the
// command line's JSON ("error_code", "outcome"). Codes never change once
// given; a kind named like a catalogue key is said with that key's text.

#include <array>
#include <cstdint>
#include <string_view>

namespace fm {

// X(kind, code): the kinds that the catalogue's key of the same name says.
#define FM_KEYED_KINDS(X)                                           \
  X(badroot, "badroot")                                             \
  X(badtemplate, "badtemplate")                                     \
  X(runningFix, "runningFix")                                       \
  X(noTemplate, "noTemplate")                                       \
  X(readFail, "readFail")                                           \
  X(nameTooLong, "nameTooLong")                                     \
  X(fixFail, "fixFail")                                             \
  X(noNeed, "noNeed")                                               \
  X(fixDone, "fixDone")                                             \
  X(runningRestore, "runningRestore")                               \
  X(restoreMismatch, "restoreMismatch")                             \
  X(restoreDone, "restoreDone")                                     \
  X(restoreMended, "restoreMended")                                 \
  X(virtOn, "virtOn")                                               \
  X(undoPending, "undoPending")                                     \
  X(undoIncomplete, "undoIncomplete")                               \
  X(undoLeftAlone, "undoLeftAlone")                                 \
  X(undoPendingDenied, "undoPendingDenied")                         \
  X(undoPendingUnreadable, "undoPendingUnreadable")                 \
  X(undoUndecided, "undoUndecided")                                 \
  X(undoNothingElse, "undoNothingElse")                             \
  X(undoPutBack, "undoPutBack")                                     \
  X(restoreNotBack, "restoreNotBack")                               \
  X(restoreBlockedTemplate, "restoreBlockedTemplate")               \
  X(restoreBlockedCopy, "restoreBlockedCopy")                       \
  X(rewriteNotProven, "rewriteNotProven")                           \
  X(copyNotProven, "copyNotProven")                                 \
  X(manifestNotProven, "manifestNotProven")                         \
  X(recoveryNotProven, "recoveryNotProven")                         \
  X(recoveryNotWritten, "recoveryNotWritten")                       \
  X(mendFail, "mendFail")                                           \
  X(mendDigest, "mendDigest")                                       \
  X(proofField, "proofField")                                       \
  X(proofUnreadable, "proofUnreadable")                             \
  X(proofEnd, "proofEnd")                                           \
  X(proofEnd_dirOffset, "proofEnd_dirOffset")                       \
  X(proofEnd_dirSize, "proofEnd_dirSize")                           \
  X(proofEnd_count, "proofEnd_count")                               \
  X(proofEnd_zip64, "proofEnd_zip64")                               \
  X(proofEnd_locator, "proofEnd_locator")                           \
  X(proofEnd_before, "proofEnd_before")                             \
  X(proofEnd_disks, "proofEnd_disks")                               \
  X(proofEnd_dirSizeOrOffset, "proofEnd_dirSizeOrOffset")           \
  X(proofEnd_comment, "proofEnd_comment")                           \
  X(proofEnd_after, "proofEnd_after")                               \
  X(proofMissing, "proofMissing")                                   \
  X(proofAdded, "proofAdded")                                       \
  X(proofData, "proofData")                                         \
  X(proofContent, "proofContent")                                   \
  X(proofName, "proofName")                                         \
  X(proofLocalName, "proofLocalName")                               \
  X(proofLocalHeader, "proofLocalHeader")                           \
  X(proofMethod, "proofMethod")                                     \
  X(proofFlags, "proofFlags")                                       \
  X(proofComment, "proofComment")                                   \
  X(proofAttributes, "proofAttributes")                             \
  X(proofVersion, "proofVersion")                                   \
  X(proofTime, "proofTime")                                         \
  X(proofExtra, "proofExtra")                                       \
  X(proofSizes, "proofSizes")                                       \
  X(proofDescriptor, "proofDescriptor")                             \
  X(copyByte, "copyByte")                                           \
  X(copySize, "copySize")                                           \
  X(copyDigest, "copyDigest")                                       \
  X(running_noTasklist, "running_noTasklist")                       \
  X(running_planted, "running_planted")                             \
  X(running_notStarted, "running_notStarted")                       \
  X(running_exit, "running_exit")                                   \
  X(running_exitSilent, "running_exitSilent")                       \
  X(runningUnknownGoOn, "runningUnknownGoOn")                       \
  X(virtNotReached, "virtNotReached")                               \
  X(virtMayNotReach, "virtMayNotReach")                             \
  X(why_srcEmbedded, "why_srcEmbedded")                             \
  X(why_srcExternal, "why_srcExternal")                             \
  X(recordBadName, "recordBadName")                                 \
  X(recordNotFound, "recordNotFound")                               \
  X(recordNoBackup, "recordNoBackup")                               \
  X(recordUnusableManifest, "recordUnusableManifest")               \
  X(recordNoManifest, "recordNoManifest")                           \
  X(recordNotPlainName, "recordNotPlainName")                       \
  X(restoreStateChanged, "restoreStateChanged")                     \
  X(restoreWhy_undoPending, "restoreWhy_undoPending")               \
  X(restoreWhy_noBackup, "restoreWhy_noBackup")                     \
  X(restoreWhy_otherCore, "restoreWhy_otherCore")                   \
  X(restoreWhy_restored, "restoreWhy_restored")                     \
  X(restoreWhy_templateChanged, "restoreWhy_templateChanged")       \
  X(restoreWhy_templateMissing, "restoreWhy_templateMissing")       \
  X(restoreWhy_templateUnreadable, "restoreWhy_templateUnreadable") \
  X(restoreWhy_copy, "restoreWhy_copy")                             \
  X(restoreWhy_manifest, "restoreWhy_manifest")                     \
  X(restoreWhy_leftBehind, "restoreWhy_leftBehind")                 \
  X(restoreBeyondRepair, "restoreBeyondRepair")                     \
  X(cli_restoreReason, "cli_restoreReason")                         \
  X(cli_applyFailedBack, "cli_applyFailedBack")                     \
  X(cli_applyFailedNothing, "cli_applyFailedNothing")               \
  X(cli_applyFailedNotBack, "cli_applyFailedNotBack")               \
  X(applyStateChanged, "applyStateChanged")                         \
  X(noNeedLeftAlone, "noNeed")                                      \
  X(noNeedAfterUndo, "noNeed")                                      \
  X(noNeedUtf16, "noNeed")                                          \
  X(verify_notLis, "verify_notLis")                                 \
  X(verify_noTemplate, "verify_noTemplate")                         \
  X(verify_unreadable, "verify_unreadable")                         \
  X(verify_references, "verify_references")                         \
  X(verify_utf16, "verify_utf16")                                   \
  X(verify_notProven, "verify_notProven")                           \
  X(verify_unfinished, "verify_unfinished")                         \
  X(verify_running, "verify_running")                               \
  X(verify_core, "verify_core")                                     \
  X(cli_noSuchFolder, "cli_noSuchFolder")                           \
  X(recordOutKept, "recordOutKept")                                 \
  X(recordOutNotFile, "recordOutNotFile")                           \
  /* lower layers */                                                \
  X(why_imageUnreadable, "why_imageUnreadable")                     \
  X(why_notExecutable, "why_notExecutable")                         \
  X(why_image64, "why_image64")                                     \
  X(why_imageOtherMachine, "why_imageOtherMachine")                 \
  X(why_image32, "why_image32")                                     \
  X(why_dotNet1, "why_dotNet1")                                     \
  X(why_dotNet32, "why_dotNet32")                                   \
  X(why_anyCpu64, "why_anyCpu64")                                   \
  X(why_anyCpu32, "why_anyCpu32")                                   \
  X(why_anyCpuUnknown, "why_anyCpuUnknown")                         \
  X(why_noManifest, "why_noManifest")                               \
  X(why_noLevel, "why_noLevel")                                     \
  X(why_level, "why_level")                                         \
  X(why_levelMissing, "why_levelMissing")                           \
  X(why_levelForeign, "why_levelForeign")                           \
  X(why_preferExternal, "why_preferExternal")                       \
  X(why_manifestChoice, "why_manifestChoice")                       \
  X(why_notWindows, "why_notWindows")                               \
  X(why_luaOn, "why_luaOn")                                         \
  X(why_luaOff, "why_luaOff")                                       \
  X(why_luaDefault, "why_luaDefault")                               \
  X(why_luaUnreadable, "why_luaUnreadable")                         \
  X(why_virtOn, "why_virtOn")                                       \
  X(why_virtOff, "why_virtOff")                                     \
  X(why_virtDefault, "why_virtDefault")                             \
  X(why_virtUnreadable, "why_virtUnreadable")                       \
  X(why_adminAll, "why_adminAll")                                   \
  X(why_noAdminAll, "why_noAdminAll")                               \
  X(why_layersAllUnreadable, "why_layersAllUnreadable")             \
  X(why_layersAllNotLoaded, "why_layersAllNotLoaded")               \
  X(why_adminUser, "why_adminUser")                                 \
  X(why_noAdminUser, "why_noAdminUser")                             \
  X(why_layersUserUnreadable, "why_layersUserUnreadable")           \
  X(why_layersUserNotLoaded, "why_layersUserNotLoaded")             \
  X(why_folderProtected, "why_folderProtected")                     \
  X(why_folderOutside, "why_folderOutside")                         \
  X(why_folderUnreadable, "why_folderUnreadable")                   \
  /* operations and front ends */                                   \
  X(atPath, "atPath")                                               \
  /* end */

enum class Kind : std::uint16_t {
  kNone,  // no failure: a default-made Error or Message
  // A failed system call: Error::op() on Error::paths() (one path; two for a
  // rename, from and to), with the system's code. Said as the operation word,
  // the path(s) and the system's own message.
  kSystem,
  // The archive readers' closed set of format errors.
  kZipFormat,         // "zip: not a valid zip file"
  kZipCommentLength,  // "zip: invalid comment length"
  kZipAlgorithm,      // "zip: unsupported compression algorithm"
  kZipChecksum,       // "zip: checksum error"
  kZipUnexpectedEof,  // "unexpected EOF"
  kZipExtraTooLong,   // "zip: FileHeader.Extra too long"
  kZipEntryTooLarge,  // args: the entry's name, its declared size
  kFlateCorrupt,      // args: the offset into the entry's compressed data
  // A text made by a front end for its own failures (a usage error); the
  // engine never makes one.
  kText,
  // A library's own fixed diagnostic in English (zlib, libdeflate, the
  // recovery data's reader, a digest provider): arg 0, said as it is.
  kDetail,
#define FM_KIND_ENUM(kind, code) kind,
  FM_KEYED_KINDS(FM_KIND_ENUM)
#undef FM_KIND_ENUM
};

// The operation of a failed system call.
enum class Op : std::uint8_t {
  kNone,  // not a failed system call
  kOpen,
  kRead,
  kWrite,
  kSync,
  kClose,
  kStat,
  kMkdir,
  kRemove,
  kRename,
  kReaddir,
  kRealpath,
  kAttrib,
  kLock,
  kExec,
  kWait,
  kChdir,
};

// The word a failed system call is said with ("open PATH: ...").
constexpr std::string_view opWord(Op op) {
  switch (op) {
    case Op::kNone:
      return "";
    case Op::kOpen:
      return "open";
    case Op::kRead:
      return "read";
    case Op::kWrite:
      return "write";
    case Op::kSync:
      return "sync";
    case Op::kClose:
      return "close";
    case Op::kStat:
      return "stat";
    case Op::kMkdir:
      return "mkdir";
    case Op::kRemove:
      return "remove";
    case Op::kRename:
      return "rename";
    case Op::kReaddir:
      return "readdir";
    case Op::kRealpath:
      return "realpath";
    case Op::kAttrib:
      return "attrib";
    case Op::kLock:
      return "lock";
    case Op::kExec:
      return "exec";
    case Op::kWait:
      return "wait";
    case Op::kChdir:
      return "chdir";
  }
  return "";
}

// Whether kind is one of the archive readers' format errors.
constexpr bool isArchiveError(Kind kind) {
  switch (kind) {
    case Kind::kZipFormat:
    case Kind::kZipCommentLength:
    case Kind::kZipAlgorithm:
    case Kind::kZipChecksum:
    case Kind::kZipUnexpectedEof:
    case Kind::kZipExtraTooLong:
    case Kind::kZipEntryTooLarge:
    case Kind::kFlateCorrupt:
      return true;
    default:
      return false;
  }
}

// The stable code of a kind: the outcome of a run that ended in it. For an
// error's own code, front ends refine kSystem's by the system code
// (file_not_found, file_held, file_denied, file_error).
constexpr std::string_view codeOf(Kind kind) {
  if (isArchiveError(kind)) return "error";
  switch (kind) {
#define FM_KIND_CODE(kind, code) \
  case Kind::kind:               \
    return code;
    FM_KEYED_KINDS(FM_KIND_CODE)
#undef FM_KIND_CODE
    default:
      break;
  }
  return "error";
}

}  // namespace fm
