/*
 * Holds the texts of the window and the command line in three languages, checks them while
 * compiling, and turns a key plus values into a finished sentence. The language tables are
 * parallel arrays: entry i has the same key in each, and static assertions hold them to kKeys and
 * to the placeholders of the English table. tr() passes through lookup(), which picks a table by
 * language code, searches it by key, and goes to English and then to an empty view when nothing
 * matches. The text found still has its placeholders; fill() renders the arguments to strings and
 * fillValues() puts them in by position. The tables are constant, so the one thing that varies
 * between calls of tr(key) is what currentLang() answers.
 */
#include "i18n/catalogue.h"

#include <array>
#include <vector>

#include "fontmend/version.h"
#include "i18n/lang.h"
#include "i18n/say.h"
#include "platform/text.h"

namespace fm::i18n {

namespace {

// Inside the texts, "\r\n" and "\n" are the line breaks each text has; the
// two forms are not interchangeable. Every space is an ASCII space.
constexpr Entry kEnglishTexts[] = {
    {"app", "Halvoran | LIS Software Patch"},
    {"title", "LIS Software Patch"},
    {"sub", "PC LIS · Print Compatibility Fix"},
    {"brand", "Halvoran | Safe backup · One-click fix · One-click restore"},
    {"lang", "Language"},
    {"folder", "PC LIS installation folder"},
    {"hint", "Select the main program folder containing LIS.exe"},
    {"browse", "Browse"},
    {"fix", "Apply Fix"},
    {"restore", "Restore"},
    {"idle", "● No PC LIS folder selected"},
    {"selected", "● PC LIS folder selected. You can apply or restore the fix."},
    {"footer", "Halvoran LIS Fontmend  v" FONTMEND_VERSION},
    {"working_fix", "Applying print compatibility fix. Please wait…"},
    {"working_restore", "Restoring original templates. Please wait…"},
    {"needfolder", "Please select the PC LIS main folder first."},
    {"browseTitle", "Select the PC LIS main folder containing LIS.exe"},
    {"confirmFix",
     "Halvoran LIS Fontmend will now apply a print compatibility patch.\n\n"
     "Only report-template font references are adjusted. LIS.exe, core DLLs, clinical calculations, "
     "instrument parsing, Reference Range, formulas and test results are never modified.\n\n"
     "Continue?"},
    {"confirmRestore",
     "The original report templates matching the current vendor version will be restored.\n\n"
     "Continue?"},
    {"fixName", "Apply Fix"},
    {"restoreName", "Restore"},
    {"actionFail",
     "%s failed:\n\n"
     "%s"},
    {"atPath", "%s: %v"},
    {"badroot", "LIS.exe was not found in the selected folder. Please select the PC LIS main folder."},
    {"badtemplate", "files\\template was not found. This does not appear to be a complete PC LIS folder."},
    {"runningFix", "PC LIS is currently running. Close LIS.exe before applying the fix."},
    {"noTemplate", "No .tpf report templates were found."},
    {"readFail", "Failed to read template %s: %v"},
    {"nameTooLong",
     "The name of report template %s is too long: the fix writes a temporary file beside it, named after it "
     "with \".halvoran_tmp\" added, and this file system takes at most %d characters before that ending. "
     "Nothing was changed: give the template a shorter name and try again."},
    {"fixFail", "Failed to patch %s: %v"},
    {"noNeed",
     "The report templates no longer contain Calibri references. No additional fix is required.\r\n\r\n"
     "LIS.exe, core DLLs and clinical data were not modified."},
    {"fixDone",
     "Fix completed.\r\n\r\n"
     "• Calibri references handled in report templates only: %d\r\n"
     "• Versioned backups of the original templates were created\r\n"
     "• LIS.exe, core DLLs, clinical formulas and database contents: NOT modified\r\n\r\n"
     "Keep Windows Update installed and reopen PC LIS to test printing."},
    {"runningRestore", "PC LIS is currently running. Close LIS.exe before restoring."},
    {"restoreMismatch",
     "No backup matches the current vendor core version and current patch state.\n\n"
     "Restore was blocked to prevent an older template from overwriting a newer vendor release."},
    {"restoreDone",
     "Original report templates restored.\r\n\r\n"
     "Backup used: %s\r\n"
     "LIS.exe, core DLLs and clinical data were not modified."},
    {"restoreMended", "Damaged backup files were mended from their recovery data first: %s."},
    {"lockWait", "Another run of this tool is working on this folder. Waiting until it has finished…"},
    {"closeAfterRun", "The window closes when this run has ended."},
    {"virtOn",
     "Windows would redirect this program's writes into the VirtualStore (UAC file virtualization is on), "
     "so PC LIS would not see the change. Nothing was changed.\n\n"
     "Run the tool as administrator, or give this user write access to the PC LIS folder."},
    {"virtNote",
     "UAC file virtualization is on for this program: writes into the folder would be redirected into the "
     "VirtualStore, so Apply Fix and Restore refuse to run. Run the tool as administrator."},
    {"virtShadows",
     "Copies in the VirtualStore that an earlier run without administrator rights left (PC LIS does not see "
     "them): %s"},
    {"undoPending",
     "An Apply Fix that did not finish could not be undone yet: %v\n\n"
     "%s Its backup folder keeps the originals: close any program that may hold the "
     "file "
     "(a virus scanner, a backup program) and try again."},
    {"undoIncomplete",
     "%v\n\n"
     "Putting back the templates rewritten before this failure failed too (%v). Still rewritten: %s. Restore "
     "or "
     "the next Apply Fix will put them back."},
    {"undoLeftAlone",
     "Not put back, as they changed after an Apply Fix that did not finish, or the backup copy of them is "
     "gone or "
     "damaged (they keep what they hold now): %s"},
    {"undoPendingDenied",
     "An Apply Fix that did not finish could not be undone yet: %v\n\n"
     "%s This user may not read or replace the file named above: run the tool as "
     "administrator, or give this user access to the PC LIS folder and its backup folders, and try again."},
    {"undoPendingUnreadable",
     "An Apply Fix that did not finish could not be undone yet: %v\n\n"
     "%s The file named above is there but cannot be read (a disk fault or a damaged "
     "file "
     "system): have the disk checked and try again. If it stays unreadable, move it out of its folder to a "
     "safe "
     "place: a report template whose backup copy is gone keeps the rewrite (it prints with Arial), a report "
     "template that is gone is left so, and the next Restore or Apply Fix settles that run."},
    {"undoUndecided",
     "its backup copy %s cannot be read as a report template (%v), so whether %s holds that run's rewrite "
     "cannot be told"},
    {"undoNothingElse", "Nothing else was changed."},
    {"undoPutBack",
     "Put back from their backup copies: %s. Not put back now (they still hold the rewrite): %s."},
    {"restoreNotBack",
     "The Apply Fix that did not finish was undone (%s), but the original report templates are not all back: "
     "%s "
     "still hold the rewrite of an earlier Apply Fix, whose backup (%s) cannot be used: %s.\n\n"
     "Restore was blocked to prevent an older template from overwriting a newer one. The templates that hold "
     "the "
     "rewrite print with Arial."},
    {"restoreBlockedTemplate", "%s changed, was removed or cannot be read since that Apply Fix"},
    {"restoreBlockedCopy", "its copy of %s is gone or damaged"},
    {"rewriteNotProven",
     "The rewritten copy of %s (%s), read back from the disk, is not the exact rewrite of the template, also "
     "when written again: %s.\n\nThe template was not replaced. Have the disk checked and try again."},
    {"copyNotProven",
     "The copy of %s written to %s does not read back from the disk as the file it was copied from, also "
     "when written again: %s.\n\nNothing was replaced with it. Have the disk checked and try again."},
    {"manifestNotProven",
     "The backup record %s, read back from the disk, is not what was written, also when written again: "
     "%s.\n\nThe templates were put back. Have the disk checked and try again."},
    {"recoveryNotProven",
     "The recovery file %s, read back from the disk, is not what was written, also when written again: %s."},
    {"recoveryNotWritten",
     "The recovery data of this backup could not be written (%v). The backup can be restored, but damage to "
     "its files cannot be mended."},
    {"mendFail", "The recovery data of the backup %s cannot mend %s: %s."},
    {"mendDigest", "the rebuilt file is not the original that manifest.json records"},
    {"proofField", "entry %d (%s): its %s differs"},
    {"proofUnreadable", "it cannot be read as an archive (%v)"},
    {"proofEnd", "its end records differ from those of a rewrite: %s"},
    {"proofEnd_dirOffset", "directory offset"},
    {"proofEnd_dirSize", "directory size"},
    {"proofEnd_count", "entry count"},
    {"proofEnd_zip64", "Zip64 end record"},
    {"proofEnd_locator", "Zip64 locator"},
    {"proofEnd_before", "bytes before the end record"},
    {"proofEnd_disks", "disk numbers"},
    {"proofEnd_dirSizeOrOffset", "directory size or offset"},
    {"proofEnd_comment", "archive comment"},
    {"proofEnd_after", "bytes after the end record"},
    {"proofMissing", "entry %d (%s) is missing"},
    {"proofAdded", "it holds an entry %d (%s) that the template does not"},
    {"proofData", "entry %d (%s): its data cannot be read (%v)"},
    {"proofContent", "entry %d (%s): its content differs at byte offset %d"},
    {"proofName", "name"},
    {"proofLocalName", "name in the local header"},
    {"proofLocalHeader", "local header"},
    {"proofMethod", "compression method"},
    {"proofFlags", "general-purpose flags"},
    {"proofComment", "comment"},
    {"proofAttributes", "attributes"},
    {"proofVersion", "version fields"},
    {"proofTime", "modification time"},
    {"proofExtra", "extra data"},
    {"proofSizes", "CRC-32 or sizes"},
    {"proofDescriptor", "data descriptor"},
    {"copyByte", "they differ at byte offset %d"},
    {"copySize", "the copy holds %d bytes, the file copied from %d"},
    {"copyDigest", "the file copied from does not have the recorded digest %s (it has %s)"},
    {"zip_format", "zip: not a valid zip file"},
    {"zip_commentLength", "zip: invalid comment length"},
    {"zip_algorithm", "zip: unsupported compression algorithm"},
    {"zip_checksum", "zip: checksum error"},
    {"zip_eof", "unexpected EOF"},
    {"zip_extraTooLong", "zip: FileHeader.Extra too long"},
    {"zip_tooLarge", "zip: entry too large: %s (%d bytes)"},
    {"zip_flate", "flate: corrupt input before offset %d"},
    // The command line's own texts.
    {"cli_usage",
     "usage: fontmend scan|apply|restore|backups|verify FOLDER [--lang en|zh-CN|zh-TW] [--threads N] "
     "[--json]\n"
     "       fontmend apply FOLDER --if-needed [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "       fontmend backups FOLDER --mend [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "       fontmend record FOLDER [--backup NAME] [--out FILE] [--lang en|zh-CN|zh-TW] [--json]\n"
     "       fontmend --help | --version"},
    {"cli_help",
     "Commands:\n"
     "  scan     check the folder, whether this PC has Calibri and Arial, count the\n"
     "           Calibri references and those the rewrite leaves alone (other letter\n"
     "           cases), and say what Apply Fix would do; writes nothing\n"
     "  apply    back up and rewrite the templates (Apply Fix)\n"
     "  restore  copy the original templates back (Restore)\n"
     "  backups  list the backup folders and what Restore would do\n"
     "  verify   whether the fix is in place: exit status 0 yes, 1 no (with the reasons)\n"
     "  record   the change record of an Apply Fix run, for the lab's quality\n"
     "           system: an HTML page to print (or JSON); writes nothing in FOLDER\n"
     "\n"
     "Options:\n"
     "  --lang     the language of the texts: en, zh-CN or zh-TW\n"
     "  --threads  the number of threads that scan, apply and restore work with:\n"
     "             1 to 64 (default: the number of processors, at most 8)\n"
     "  --json     one JSON document on standard output, also when the command\n"
     "             fails or the usage is wrong\n"
     "  --if-needed  apply: write nothing and make no backup when no reference would be replaced\n"
     "  --backup   record: the backup folder's name or path (default: the newest finished run)\n"
     "  --out      record: write the record to this file (default: standard output)\n"
     "  --mend     backups: check every backup against its recovery data and mend\n"
     "             damaged copies and manifests in place; restores nothing\n"
     "\n"
     "Exit status: 0 success, 1 the operation failed (record: also a rewritten template\n"
     "that is not proven), 2 wrong usage."},
    {"cli_missingCommand", "missing command: scan, apply, restore, backups, record or verify"},
    {"cli_unknownCommand", "unknown command '%s': use scan, apply, restore, backups, record or verify"},
    {"cli_missingFolder", "missing FOLDER: the PC LIS main folder"},
    {"cli_emptyFolder", "the FOLDER is empty: give the PC LIS main folder"},
    {"cli_noSuchFolder",
     "There is no folder %s. Give the path of the PC LIS main folder (the folder that holds LIS.exe)."},
    {"cli_tooMany", "too many arguments"},
    {"cli_unknownOption", "unknown option '%s'"},
    {"cli_langNeedsValue", "--lang needs a language: en, zh-CN or zh-TW"},
    {"cli_unknownLang", "unknown language '%s': use en, zh-CN or zh-TW"},
    {"cli_threadsNeedsValue", "--threads needs a number of threads: a whole number from 1 to 64"},
    {"cli_badThreads", "not a number of threads: '%s': use a whole number from 1 to 64"},
    {"cli_folder", "Folder: %s"},
    {"cli_running", "PC LIS running: %s"},
    {"cli_yes", "yes"},
    {"cli_no", "no"},
    {"cli_runningUnknown", "cannot be told (%s)"},
    {"running_noTasklist", "tasklist was not found on the search path (PATH)"},
    {"running_planted", "another program named tasklist is in the working folder (%s), so none was run"},
    {"running_notStarted", "%s could not be started: %v"},
    {"running_exit", "%s ended with exit status %d: %s"},
    {"running_exitSilent", "%s ended with exit status %d and wrote nothing"},
    {"runningUnknownGoOn",
     "Whether PC LIS is running could not be told (%s); the run went on as if it were not."},
    {"cli_fingerprint", "Core fingerprint: %s"},
    {"cli_fonts", "Fonts: Calibri %s, Arial %s"},
    {"cli_fontPresent", "present"},
    {"cli_fontMissing", "missing"},
    {"cli_fontUnknown", "unknown"},
    {"cli_fontSubstitute", "FontSubstitutes maps Calibri to %s"},
    {"cli_templates", "Templates: %d"},
    {"cli_leftAlone", "(%d left alone)"},
    {"cli_utf16", "(%d in UTF-16 entries, which the fix cannot rewrite: %s)"},
    {"cli_references", "Calibri references: %d"},
    {"cli_referencesLeftAlone", "(%d left alone by the rewrite)"},
    {"cli_utf16Total", "References in XML entries written in UTF-16, which the fix cannot rewrite: %d"},
    {"cli_toReplace", "References the rewrite would replace: %d"},
    {"cli_leftAloneNote",
     "The rewrite replaces exactly \"Calibri Light\", \"Calibri\", \"calibri light\" and \"calibri\".\n"
     "References in other letter cases (such as CALIBRI) stay as they are: every Apply Fix\n"
     "counts them again, makes a new backup and rewrites the templates again."},
    {"cli_wouldRewrite", "Apply Fix would rewrite the templates."},
    {"cli_wouldChangeNothing", "Apply Fix would change nothing."},
    {"cli_wouldStopRead", "Apply Fix would stop at the template that cannot be read."},
    {"cli_wouldStop", "Apply Fix would stop: %s"},
    {"cli_wouldRefuse", "Apply Fix would refuse: %s"},
    {"cli_restoreUses", "(Restore uses this one)"},
    {"cli_restorePassesThrough", "(Restore goes on to the older backup it was made from)"},
    {"cli_copiesNotVerified", "copies not verified: %s"},
    {"cli_olderCopyUnusable",
     "its rewrites are undone only through the older backup %s, whose copy %s cannot be used (%s)"},
    {"cli_recoveryMendable", "recovery data can mend: %s"},
    {"cli_recoveryLost", "damaged beyond the recovery data: %s"},
    {"cli_noBackups", "No backup folders."},
    {"cli_mendIntact", "%s  intact"},
    {"cli_mendMended", "%s  mended: %s"},
    {"cli_mendLost", "%s  damaged beyond its recovery data: %s (%s)"},
    {"cli_mendNone", "%s  no recovery data (made by an earlier version, or a run that did not finish)"},
    {"cli_mendFailed", "%s  not mended: %v"},
    {"cli_mendRecoveryRewritten", "recovery files made anew: %s"},
    {"cli_outputLost", "The command finished, but its report could not be written to standard output: %v"},
    {"cli_unfinished", "%d templates still hold its rewrite; Restore or the next Apply Fix puts them back"},
    {"cli_unfinishedRun",
     "An Apply Fix that did not finish is waiting to be undone (%s, %d templates still hold its rewrite): "
     "Restore "
     "or the next Apply Fix puts them back first."},
    // Runs on the folder, how PC LIS itself runs, and the users' VirtualStores.
    {"cli_operationRunning",
     "An Apply Fix or Restore is running on this folder now: what follows can change while it works."},
    {"cli_lisVirtualized",
     "PC LIS: Windows runs LIS.exe from this folder with file virtualization for standard users: it reads "
     "their VirtualStore copies of the templates first. Because:"},
    {"cli_lisUnknown",
     "PC LIS: whether Windows runs LIS.exe from this folder with file virtualization cannot be told here:"},
    {"cli_storeProfile",
     "VirtualStore copies of the templates for %s: %d files, %d naming Calibri, %d differing from the "
     "folder's templates"},
    {"cli_storeDiffers", "(differs from the folder's template)"},
    {"cli_storeUnreadable", "The VirtualStore of %s cannot be read: %v"},
    {"virtNotReached",
     "PC LIS started by %s reads that user's own copies of the templates in the VirtualStore first, and they "
     "still name Calibri: those prints keep Calibri. Apply Fix does not change these copies."},
    // How Windows runs PC LIS, and each fact that decides it.
    {"cli_lisNotVirtualized",
     "PC LIS: Windows runs LIS.exe from this folder without file virtualization: it never reads "
     "VirtualStore copies of the templates. Because:"},
    {"cli_userVirtualized", "For %s, Windows runs PC LIS with file virtualization:"},
    {"cli_userNotVirtualized", "For %s, Windows runs PC LIS without file virtualization:"},
    {"cli_userUnknown", "For %s, whether Windows runs PC LIS with file virtualization cannot be told:"},
    {"virtMayNotReach",
     "PC LIS started by %s may read that user's own copies of the templates in the VirtualStore first, "
     "and they still name Calibri: whether Windows runs it with file virtualization for that user cannot "
     "be told (see why in scan). If it does, those prints keep Calibri. Apply Fix does not change these "
     "copies."},
    {"why_srcEmbedded", "The manifest inside LIS.exe"},
    {"why_srcExternal", "LIS.exe.manifest beside it"},
    {"why_imageUnreadable", "LIS.exe cannot be read: %s"},
    {"why_notExecutable", "LIS.exe is not a Windows program."},
    {"why_image64",
     "LIS.exe is a 64-bit program (%s): Windows never runs a 64-bit process with file virtualization."},
    {"why_imageOtherMachine",
     "LIS.exe is a 32-bit program for the machine %s, which this tool does not judge."},
    {"why_image32", "LIS.exe is a 32-bit x86 program: it runs as a 32-bit process."},
    {"why_dotNet1",
     "LIS.exe is a program for .NET 1.0 or 1.1 (runtime %s in its CLI header): Windows always runs it as "
     "a 32-bit process."},
    {"why_dotNet32",
     "LIS.exe is a .NET program that requires or prefers 32-bit: it runs as a 32-bit process."},
    {"why_anyCpu64",
     "LIS.exe is a .NET program for any CPU: on this 64-bit Windows (%s) it runs as a 64-bit process, "
     "never with file virtualization."},
    {"why_anyCpu32",
     "LIS.exe is a .NET program for any CPU: on this 32-bit Windows it runs as a 32-bit process."},
    {"why_anyCpuUnknown",
     "LIS.exe is a .NET program for any CPU: a 64-bit process on 64-bit Windows, a 32-bit one on 32-bit "
     "Windows; which Windows runs it is not known here."},
    {"why_noManifest",
     "LIS.exe has no application manifest (none inside it, no LIS.exe.manifest beside it)."},
    {"why_noLevel", "%s asks for no execution level."},
    {"why_level",
     "%s asks for the execution level %s: Windows never runs such a program with file virtualization."},
    {"why_levelMissing",
     "%s has a requestedExecutionLevel without a level: what Windows makes of it cannot be told."},
    {"why_levelForeign",
     "%s has a requestedExecutionLevel in the namespace %s, which Windows does not read as the program's "
     "level."},
    {"why_preferExternal",
     "PreferExternalManifest is 1 on this PC: Windows reads LIS.exe.manifest in place of the manifest "
     "inside LIS.exe."},
    {"why_manifestChoice",
     "The manifest inside LIS.exe and LIS.exe.manifest beside it differ, and whether this PC prefers the "
     "file beside it (PreferExternalManifest) cannot be read: %s"},
    {"why_notWindows",
     "Not on Windows: UAC, the compatibility layers and the protected folders belong to the PC that runs "
     "PC LIS and are read only by the Windows build; this answer is from LIS.exe alone."},
    {"why_luaOn", "EnableLUA is %s: UAC is on."},
    {"why_luaOff", "EnableLUA is 0: UAC is off, and Windows virtualizes nothing."},
    {"why_luaDefault", "EnableLUA is not set: UAC is on, as by default."},
    {"why_luaUnreadable", "EnableLUA cannot be read: %s"},
    {"why_virtOn", "EnableVirtualization is %s: Windows redirects write failures to per-user locations."},
    {"why_virtOff", "EnableVirtualization is 0: Windows virtualizes nothing."},
    {"why_virtDefault",
     "EnableVirtualization is not set: Windows redirects write failures to per-user locations, as by "
     "default."},
    {"why_virtUnreadable", "EnableVirtualization cannot be read: %s"},
    {"why_adminAll",
     "The compatibility layer RUNASADMIN is set for LIS.exe for all users (%s): it runs elevated, never "
     "with file virtualization."},
    {"why_noAdminAll", "No RUNASADMIN compatibility layer is set for LIS.exe for all users."},
    {"why_layersAllUnreadable", "The compatibility layers of LIS.exe for all users cannot be read: %s"},
    {"why_layersAllNotLoaded", "The compatibility layers of LIS.exe for all users cannot be read."},
    {"why_adminUser",
     "The compatibility layer RUNASADMIN is set for LIS.exe in this user's own settings (%s): it runs "
     "elevated, never with file virtualization."},
    {"why_noAdminUser", "No RUNASADMIN compatibility layer is set for LIS.exe in this user's own settings."},
    {"why_layersUserUnreadable", "This user's own compatibility layers for LIS.exe cannot be read: %s"},
    {"why_layersUserNotLoaded",
     "This user's own compatibility layers for LIS.exe cannot be read: the user is not signed in, so "
     "their registry is not loaded."},
    {"why_folderProtected", "The folder's real path %s lies under %s, where Windows redirects the writes."},
    {"why_folderOutside",
     "The folder's real path %s lies outside Program Files, Program Files (x86), the Windows folder and "
     "ProgramData: Windows redirects nothing there."},
    {"why_folderUnreadable", "The folder's real path cannot be had: %s"},
    {"recordBadName",
     "Not the name of a backup folder: %s. Give the folder's name alone, as fontmend backups shows it."},
    {"recordNotFound", "No backup folder named %s was found in %s or in %s."},
    {"recordNoBackup", "No finished Apply Fix run was found in %s."},
    {"recordUnusableManifest", "The manifest.json of %s cannot be read as a manifest."},
    {"recordNoManifest",
     "%s holds neither manifest.json nor the journal of an Apply Fix that did not finish: there is no run to "
     "record."},
    {"recordNotPlainName", "not a plain file name"},
    {"cli_backupNeedsValue", "--backup needs the name of a backup folder"},
    {"cli_outNeedsValue", "--out needs a file name"},
    {"cli_onlyForRecord", "%s is only for the command record"},
    {"cli_recordWritten", "Change record written: %s"},
    {"recordOutKept",
     "The change record was not written: %s lies in %s, where the report templates or their backups are "
     "kept, and writing it there would replace what is kept. Give a file outside those folders."},
    {"recordOutNotFile",
     "The change record was not written: %s is not a regular file (a folder, a device or a pipe), which "
     "writing would replace. Give the path of a file."},
    {"cli_recordNotProven",
     "Not proven: %s holds the digest of its rewrite but is not the exact rewrite of its backup copy: %s"},
    {"cli_recordTitle", "Change record: Apply Fix"},
    {"cli_recordSubtitle",
     "What one Apply Fix run of Halvoran LIS Fontmend changed in the report templates of PC LIS, and how it "
     "stands now."},
    {"cli_recordPc", "PC"},
    {"cli_recordFolder", "PC LIS folder"},
    {"cli_recordRealFolder", "Real path"},
    {"cli_recordBackupFolder", "Backup folder"},
    {"cli_recordRun", "Apply Fix run"},
    {"cli_recordRunFinished", "finished %s, by Fontmend %s"},
    {"cli_recordRunUnfinished",
     "did not finish (cut off, or failed and could not put everything back): its journal is there, no "
     "manifest.json"},
    {"cli_recordCore", "Core fingerprint recorded"},
    {"cli_recordCoreNow", "Core files now"},
    {"cli_recordCoreSame", "the same as recorded"},
    {"cli_recordCoreOther", "other core files (%s): PC LIS was updated since the run"},
    {"cli_recordCoreUnknown", "cannot be read: %s"},
    {"cli_recordMade", "This record"},
    {"cli_recordMadeValue", "made %s by %s, Fontmend %s"},
    {"cli_recordTemplates", "Templates"},
    {"cli_recordName", "Template"},
    {"cli_recordDigests", "SHA-256"},
    {"cli_recordOriginal", "original"},
    {"cli_recordPatched", "rewrite"},
    {"cli_recordCurrent", "now"},
    {"cli_recordState", "State now"},
    {"cli_recordReplaced", "Replaced"},
    {"cli_recordLeftAlone", "left alone"},
    {"cli_recordStateRewritten", "rewritten"},
    {"cli_recordStateOriginal", "original again"},
    {"cli_recordStateChanged", "changed since"},
    {"cli_recordStateMissing", "missing"},
    {"cli_recordStateUnreadable", "cannot be read: %s"},
    {"cli_recordSwapped", "swapped in: holds the rewrite"},
    {"cli_recordUndone", "original: undone, or never swapped in"},
    {"cli_recordProven", "proven: the exact rewrite of the backup copy"},
    {"cli_recordNotProvenShort", "NOT proven: %s"},
    {"cli_recordCopyDamaged", "the backup copy is missing or no longer the original"},
    {"cli_recordSamples", "Replacements: the first few of each changed entry"},
    {"cli_recordNoSamples", "no reference replaced"},
    {"cli_recordTotals", "Totals"},
    {"cli_recordTotalTemplates",
     "Templates: %d (rewritten %d, proven %d; original again %d; changed %d; missing or unreadable %d)"},
    {"cli_recordTotalReplaced", "References replaced: %d; left alone (other letter cases): %d"},
    {"cli_recordRestore", "Restore"},
    {"cli_recordRestoreYes", "Restore can use this backup now."},
    {"cli_recordRestoreNo", "Restore cannot use this backup now."},
    {"cli_recordVerdict", "As fontmend backups judges it: %s"},
    {"cli_recordUndo", "How to undo"},
    {"cli_recordUndoText",
     "Close PC LIS on every PC that uses this folder, then click Restore in the Halvoran LIS Fontmend window "
     "with this PC LIS folder selected, or run:"},
    {"cli_recordReview", "Review"},
    {"cli_recordReviewText",
     "Reviewed: the change is documented, and printouts of the changed templates were checked."},
    {"cli_recordReviewer", "Reviewer (name)"},
    {"cli_recordSignature", "Signature"},
    {"cli_recordDate", "Date"},
    {"restoreStateChanged",
     "The folder changed while Restore was working: undoing the Apply Fix that did not finish did not do "
     "what was planned. Nothing else was changed. Run Restore again."},
    {"restoreWhy_undoPending",
     "An Apply Fix that did not finish must be undone first, and that cannot be done now (see above)."},
    {"restoreWhy_noBackup", "No Apply Fix has finished on this folder: there is no backup to restore from."},
    {"restoreWhy_otherCore",
     "Every backup was made for other PC LIS core files (the newest: %s): PC LIS was updated since, and its "
     "templates must not be replaced by older ones."},
    {"restoreWhy_restored",
     "The original templates are already in place (backup %s): there is nothing to restore."},
    {"restoreWhy_templateChanged",
     "The template %s was changed (or replaced by another version) since the backup %s was made, so none of "
     "that backup's templates are put back."},
    {"restoreWhy_templateMissing",
     "The template %s is missing; the backup %s needs every template it rewrote in place."},
    {"restoreWhy_templateUnreadable",
     "The template %s cannot be read now (backup %s): %s. Close the program that holds it (PC LIS, "
     "antivirus, a backup program) and try again."},
    {"restoreWhy_copy",
     "The backup copy %s is missing, damaged or cannot be read, so the backup %s cannot be used."},
    {"restoreWhy_manifest", "The manifest.json of the newest backup %s cannot be read as a manifest."},
    {"restoreWhy_leftBehind",
     "The template %s still holds the rewrite of the Apply Fix whose backup %s cannot be used."},
    {"restoreBeyondRepair", "These backup files are damaged beyond what their recovery data can mend: %s."},
    {"cli_restoreReason", "Why: %s"},
    {"cli_restoreRefuses", "Restore would refuse: %s"},
    {"cli_backupFolder", "Backup folder: %s"},
    {"cli_applyFailedBack",
     "Apply Fix failed at %s and stopped. Every template it had rewritten (%d) was put back: the folder is "
     "as it was before the run. Its backup folder %s holds only copies of templates that are in place again "
     "and may be deleted."},
    {"cli_applyFailedNothing",
     "Apply Fix failed and stopped before it replaced any template: the folder's templates are as they "
     "were."},
    {"cli_applyFailedNotBack",
     "Apply Fix failed at %s and stopped. These templates still hold its rewrite and could not be put back "
     "now: %s. Restore or the next Apply Fix puts them back first; if they keep failing, see the message "
     "above."},
    {"cli_rolledBack",
     "an Apply Fix that failed and put every template back: its copies are the templates in place; this "
     "folder may be deleted"},
    {"verdict_usable", "usable"},
    {"verdict_noManifest", "no manifest"},
    {"verdict_unusableManifest", "manifest cannot be read"},
    {"verdict_otherCoreFiles", "other core files"},
    {"verdict_notBackupName", "not a backup folder name"},
    {"verdict_notPlainName", "not a plain file name"},
    {"verdict_templateChanged", "template changed"},
    {"verdict_templateMissing", "template missing"},
    {"verdict_templateUnreadable", "template cannot be read"},
    {"verdict_restored", "originals in place"},
    {"verdict_copyMissing", "copy missing"},
    {"verdict_copyDamaged", "copy damaged"},
    {"verdict_copyUnreadable", "copy cannot be read"},
    {"verdict_olderCopyUnusable", "an older backup's copy cannot be used"},
    {"verdict_unfinished", "did not finish"},
    {"verdict_chained", "reached through a newer backup"},
    {"verdict_running", "being written now"},
    {"verdict_rolledBack", "rolled back"},
    {"applyStateChanged",
     "The folder changed while Apply Fix was working: undoing the Apply Fix that did not finish did not do "
     "what was planned. No template was rewritten. Run Apply Fix again."},
    {"noNeedLeftAlone",
     "No reference that the fix replaces is left: the %d references in the report templates are in other "
     "letter cases (such as CALIBRI), which the fix leaves as they are. Nothing was written and no backup "
     "was made.\r\n\r\nLIS.exe, core DLLs and clinical data were not modified."},
    {"noNeedAfterUndo",
     "The Apply Fix that did not finish was undone first (%s). After it, no template holds a reference that "
     "the fix replaces: nothing else was written and no backup was made.\r\n\r\nLIS.exe, core DLLs and "
     "clinical data were not modified."},
    {"noNeedUtf16",
     "No reference that the fix replaces is left: %d references in the report templates are in XML entries "
     "written in UTF-16, which the fix does not rewrite, and %d are in other letter cases (such as CALIBRI), "
     "which it leaves as they are. Nothing was written and no backup was made.\r\n\r\nLIS.exe, core DLLs and "
     "clinical data were not modified."},
    {"cli_onlyForApply", "%s is only for the command apply"},
    {"cli_onlyForBackups", "%s is only for the command backups"},
    {"cli_verifyFixed",
     "The fix is in place: %d report templates checked, none holds a reference the fix replaces, and every "
     "rewritten template is proven."},
    {"cli_verifyNotFixed", "The fix is not in place:"},
    {"verify_notLis", "not a PC LIS folder: %s"},
    {"verify_noTemplate", "the template folder holds no report template"},
    {"verify_unreadable", "%s cannot be read: %s"},
    {"verify_references", "%s holds %d references the fix would replace"},
    {"verify_utf16",
     "%s holds %d references in XML entries written in UTF-16 (%s), which the fix cannot rewrite"},
    {"verify_notProven", "%s is not proven to be the exact rewrite of its original: %s"},
    {"verify_unfinished", "an Apply Fix that did not finish waits to be undone (%s)"},
    {"verify_running",
     "an Apply Fix or Restore is working on this folder now: check again once it has ended"},
    {"verify_core", "the PC LIS core files cannot be read: %s"},
    {"cli_recordUndoNot", "Restore, as it would run now, does not undo this run: %s"},
    {"cli_recordUndoOther", "it would put back the copies of another backup (%s)"},
    {"cli_recordUndoCore", "the PC LIS core files cannot be read (%s)"},
    {"cli_recordUndoAdvice", "\"fontmend backups\" shows every backup and why."},
    {"cli_recordNoTextChanged",
     "No text changed: the template holds no reference that the rewrite replaces; its compressed entries "
     "were written anew, so its checksum differs."},
    {"cli_recordId", "Record ID"},
    {"cli_recordIdentity", "Change record %s · PC %s · folder %s"},
    {"cli_recordPageOf", "page %s of %s"},
    {"cli_recordRunsInForce", "Apply Fix runs in force"},
    {"cli_recordRunsInForceNote",
     "Each run rewrote the templates the one before it left; the templates are recorded against the vendor's "
     "originals, newest run first:"},
    {"cli_recordNoChange", "No change is in force: Restore has put back the templates from the backup %s."},
};

// Entry i here translates entry i of the English table, so a new text goes in at the same position
// in all the tables and in kKeys. The placeholders must come in the English order with the same
// letters, because values are filled in by position: nameTooLong takes the template name and then
// the number, so the sentence has to name the template first. Some literals are broken between '%'
// and 's'; the compiler joins adjacent literals before anything reads the text, so such a pair is
// still one placeholder.
constexpr Entry kSimplifiedChineseTexts[] = {
    {"app", "Halvoran 澜翊生物科技｜LIS 软件补丁"},
    {"title", "LIS 软件补丁"},
    {"sub", "PC LIS · 打印兼容性修复"},
    {"brand", "Halvoran 澜翊生物科技｜安全备份・一键修复・一键还原"},
    {"lang", "语言"},
    {"folder", "PC LIS 安装文件夹"},
    {"hint", "请选择包含 LIS.exe 的主程序文件夹"},
    {"browse", "选择文件夹"},
    {"fix", "修复"},
    {"restore", "还原"},
    {"idle", "● 尚未选择 PC LIS 文件夹"},
    {"selected", "● 已选择 PC LIS 文件夹，可以执行修复或还原。"},
    {"footer", "Halvoran LIS Fontmend  v" FONTMEND_VERSION},
    {"working_fix", "正在应用打印兼容性修复，请稍候…"},
    {"working_restore", "正在还原原始模板，请稍候…"},
    {"needfolder", "请先选择 PC LIS 主文件夹。"},
    {"browseTitle", "请选择包含 LIS.exe 的 PC LIS 主文件夹"},
    {"confirmFix",
     "即将应用 Halvoran LIS 打印兼容性补丁。\n\n"
     "补丁只处理报表模板字体，不修改 LIS.exe、核心 DLL、检验计算、仪器解析、Reference "
     "Range、公式或检验结果。\n\n"
     "是否继续？"},
    {"confirmRestore",
     "即将还原与当前原厂版本相符的原始报表模板。\n\n"
     "是否继续？"},
    {"fixName", "修复"},
    {"restoreName", "还原"},
    {"actionFail",
     "%s失败：\n\n"
     "%s"},
    {"atPath", "%s: %v"},
    {"badroot", "所选文件夹中找不到 LIS.exe。请选择 PC LIS 主文件夹。"},
    {"badtemplate", "找不到 files\\template，无法确认这是完整的 PC LIS 文件夹。"},
    {"runningFix", "PC LIS 当前正在运行。请先关闭 LIS.exe，再执行修复。"},
    {"noTemplate", "找不到任何 .tpf 报表模板。"},
    {"readFail", "模板读取失败 %s：%v"},
    {"nameTooLong",
     "报表模板 %s "
     "的名称过长：修复会在它旁边写入一个以其名称加上“.halvoran_tmp”命名的临时文件，而此文件系统在该后缀之前"
     "最多只允许 %d 个字符。未做任何修改：请将该模板改为较短的名称后重试。"},
    {"fixFail", "修复 %s 失败：%v"},
    {"noNeed",
     "当前报表模板已没有 Calibri 引用，无需重复应用修复。\r\n\r\n"
     "LIS.exe、核心 DLL 和检验数据均未修改。"},
    {"fixDone",
     "修复完成。\r\n\r\n"
     "• 仅处理报表模板中的 Calibri 字体引用：%d 处\r\n"
     "• 原始模板已建立版本化备份\r\n"
     "• LIS.exe、核心 DLL、检验公式和数据库内容：完全未修改\r\n\r\n"
     "请保留 Windows Update，重新打开 PC LIS 测试打印。"},
    {"runningRestore", "PC LIS 当前正在运行。请先关闭 LIS.exe，再执行还原。"},
    {"restoreMismatch",
     "找不到与当前 LIS 原厂核心版本及现有补丁状态相符的备份。\n\n"
     "为避免将旧版模板覆盖到原厂新版，工具已拒绝还原。"},
    {"restoreDone",
     "已还原原始报表模板。\r\n\r\n"
     "使用备份：%s\r\n"
     "LIS.exe、核心 DLL 和检验数据均未修改。"},
    {"restoreMended", "已先用恢复数据修补了损坏的备份文件：%s。"},
    {"lockWait", "此工具的另一次运行正在处理该文件夹，正在等待其完成…"},
    {"closeAfterRun", "本次运行结束后，窗口将关闭。"},
    {"virtOn",
     "Windows 会把本程序的写入重定向到 VirtualStore（UAC 文件虚拟化已开启），PC LIS "
     "将看不到修改。未做任何修改。\n\n"
     "请以管理员身份运行本工具，或为此用户授予 PC LIS 文件夹的写入权限。"},
    {"virtNote",
     "本程序的 UAC 文件虚拟化已开启：对该文件夹的写入会被重定向到 VirtualStore，因此修复和还原将拒绝执行。"
     "请以管理员身份运行本工具。"},
    {"virtShadows", "VirtualStore 中有以前未以管理员身份运行时留下的副本（PC LIS 看不到它们）：%s"},
    {"undoPending",
     "先前一次未完成的“修复”尚无法撤销：%v\n\n"
     "%s其备份文件夹保留了原始模板：请关闭可能占用该文件的程序（杀毒软件、备份程序）后重试"
     "。"},
    {"undoIncomplete",
     "%v\n\n"
     "将此次失败前已改写的模板放回时也失败了（%v）。仍为改写后内容：%s。“还原”或下一次“修复”会将它们放回。"},
    {"undoLeftAlone",
     "未放回，因为它们在一次未完成的“修复”之后已被更改，或其备份副本已丢失或损坏（保持现有内容）：%s"},
    {"undoPendingDenied",
     "先前一次未完成的“修复”尚无法撤销：%v\n\n"
     "%s此用户无权读取或替换上述文件：请以管理员身份运行本工具，或为此用户授予 PC LIS "
     "文件夹及其备份文件夹的访问权限，然后重试。"},
    {"undoPendingUnreadable",
     "先前一次未完成的“修复”尚无法撤销：%v\n\n"
     "%s上述文件存在但无法读取（磁盘故障或文件系统损坏）：请检查磁盘后重试。如果仍无法读取，"
     "请将其移出所在文件夹，存放到安全位置：备份副本不在的报表模板保留改写后的内容（以 Arial 打印），"
     "不在的报表模板保持不变，下一次“还原”或“修复”会了结该次运行。"},
    {"undoUndecided", "其备份副本 %s 无法作为报表模板读取（%v），因此无法判断 %s 是否为该次运行改写后的内容"},
    {"undoNothingElse", "未做其他任何修改。"},
    {"undoPutBack", "已从备份副本放回：%s。现在未能放回（仍为改写后的内容）：%s。"},
    {"restoreNotBack",
     "未完成的“修复”已撤销（%s），但原始报表模板并未全部还原：%s 仍为先前一次“修复”改写后的内容，"
     "而该次的备份（%s）无法使用：%s。\n\n"
     "为避免旧版模板覆盖新版，工具已拒绝还原。改写后的模板以 Arial 打印。"},
    {"restoreBlockedTemplate", "%s 在该次“修复”之后已被更改、删除或无法读取"},
    {"restoreBlockedCopy", "其中 %s 的副本已丢失或损坏"},
    {"rewriteNotProven",
     "%s "
     "的改写副本（%s）从磁盘读回后并非该模板的正确改写，重新写入后仍是如此：%"
     "s。\n\n该模板未被替换。请检查磁盘后重试。"},
    {"copyNotProven",
     "%s 写入 %s "
     "的副本从磁盘读回后与源文件不符，重新写入后仍是如此：%s。\n\n未用它替换任何文件。请检查磁盘后重试。"},
    {"manifestNotProven",
     "备份记录 %s "
     "从磁盘读回后与写入的内容不符，重新写入后仍是如此：%s。\n\n模板已恢复原样。请检查磁盘后重试。"},
    {"recoveryNotProven", "恢复文件 %s 从磁盘读回的内容与写入的不同，重写后仍然如此：%s。"},
    {"recoveryNotWritten", "无法写入此备份的恢复数据（%v）。此备份仍可还原，但其文件损坏时将无法修补。"},
    {"mendFail", "备份 %s 的恢复数据无法修补 %s：%s。"},
    {"mendDigest", "重建的文件不是 manifest.json 所记录的原始文件"},
    {"proofField", "第 %d 个条目（%s）的%s不符"},
    {"proofUnreadable", "无法作为压缩文件读取（%v）"},
    {"proofEnd", "其结尾记录与改写文件应有的不符：%s"},
    {"proofEnd_dirOffset", "中央目录偏移"},
    {"proofEnd_dirSize", "中央目录大小"},
    {"proofEnd_count", "条目数"},
    {"proofEnd_zip64", "Zip64 结尾记录"},
    {"proofEnd_locator", "Zip64 定位记录"},
    {"proofEnd_before", "结尾记录之前的字节"},
    {"proofEnd_disks", "磁盘编号"},
    {"proofEnd_dirSizeOrOffset", "中央目录大小或偏移"},
    {"proofEnd_comment", "压缩包注释"},
    {"proofEnd_after", "结尾记录之后的字节"},
    {"proofMissing", "缺少第 %d 个条目（%s）"},
    {"proofAdded", "多出模板中没有的第 %d 个条目（%s）"},
    {"proofData", "第 %d 个条目（%s）的数据无法读取（%v）"},
    {"proofContent", "第 %d 个条目（%s）的内容在字节偏移 %d 处不符"},
    {"proofName", "名称"},
    {"proofLocalName", "本地文件头中的名称"},
    {"proofLocalHeader", "本地文件头"},
    {"proofMethod", "压缩方式"},
    {"proofFlags", "通用标志"},
    {"proofComment", "注释"},
    {"proofAttributes", "属性"},
    {"proofVersion", "版本字段"},
    {"proofTime", "修改时间"},
    {"proofExtra", "额外数据"},
    {"proofSizes", "CRC-32 或大小"},
    {"proofDescriptor", "数据描述符"},
    {"copyByte", "两者在字节偏移 %d 处不同"},
    {"copySize", "副本有 %d 个字节，源文件有 %d 个"},
    {"copyDigest", "源文件没有记录的摘要 %s（其摘要为 %s）"},
    {"zip_format", "不是有效的 ZIP 文件"},
    {"zip_commentLength", "ZIP 结尾记录的注释长度无效"},
    {"zip_algorithm", "不支持的压缩方法"},
    {"zip_checksum", "校验和错误（数据与其 CRC-32 不符）"},
    {"zip_eof", "数据在其声明的大小之前就已结束"},
    {"zip_extraTooLong", "附加数据过长，无法写入"},
    {"zip_tooLarge", "条目过大：%s（%d 字节）"},
    {"zip_flate", "压缩数据在偏移 %d 之前已损坏"},
    // The command line's own texts.
    {"cli_usage",
     "用法：fontmend scan|apply|restore|backups|verify 文件夹 [--lang en|zh-CN|zh-TW] [--threads N] "
     "[--json]\n"
     "      fontmend apply 文件夹 --if-needed [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "      fontmend backups 文件夹 --mend [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "      fontmend record 文件夹 [--backup 名称] [--out 文件] [--lang en|zh-CN|zh-TW] [--json]\n"
     "      fontmend --help | --version"},
    {"cli_help",
     "命令：\n"
     "  scan     检查文件夹和本机是否有 Calibri 与 Arial 字体，统计 Calibri 引用及修复\n"
     "           保持不变的引用（其他大小写），并说明“修复”会做什么；不写入任何文件\n"
     "  apply    备份并改写报表模板（修复）\n"
     "  restore  将原始报表模板复制回来（还原）\n"
     "  backups  列出备份文件夹，以及“还原”能否使用每个备份\n"
     "  verify   修复是否已到位：退出代码 0 为是，1 为否（附原因）\n"
     "  record   一次“修复”的变更记录，供实验室质量体系使用：可打印的 HTML 页面\n"
     "           （或 JSON）；不在文件夹中写入任何内容\n"
     "\n"
     "选项：\n"
     "  --lang     文字的语言：en、zh-CN 或 zh-TW\n"
     "  --threads  scan、apply 和 restore 使用的线程数：1 到 64（默认为处理器数，最多 8）\n"
     "  --json     在标准输出写出一份 JSON 文档，命令失败或用法错误时也是如此\n"
     "  --if-needed  apply：没有会被替换的引用时，不写入任何内容，也不创建备份\n"
     "  --backup   record：备份文件夹的名称或路径（默认为最新一次已完成的运行）\n"
     "  --out      record：将记录写入此文件（默认为标准输出）\n"
     "  --mend     backups：用恢复数据检查每个备份，并就地修补损坏的副本和清单；\n"
     "             不还原任何模板\n"
     "\n"
     "退出代码：0 成功，1 操作失败（record：也包括未能证实的已改写模板），2 用法错误。"},
    {"cli_missingCommand", "缺少命令：scan、apply、restore、backups、record 或 verify"},
    {"cli_unknownCommand", "未知命令“%s”：请使用 scan、apply、restore、backups、record 或 verify"},
    {"cli_missingFolder", "缺少文件夹：PC LIS 主文件夹"},
    {"cli_emptyFolder", "文件夹为空：请给出 PC LIS 主文件夹"},
    {"cli_noSuchFolder", "没有文件夹 %s。请给出 PC LIS 主文件夹（包含 LIS.exe 的文件夹）的路径。"},
    {"cli_tooMany", "参数过多"},
    {"cli_unknownOption", "未知选项“%s”"},
    {"cli_langNeedsValue", "--lang 需要一种语言：en、zh-CN 或 zh-TW"},
    {"cli_unknownLang", "未知语言“%s”：请使用 en、zh-CN 或 zh-TW"},
    {"cli_threadsNeedsValue", "--threads 需要线程数：1 到 64 的整数"},
    {"cli_badThreads", "线程数“%s”无效：请使用 1 到 64 的整数"},
    {"cli_folder", "文件夹：%s"},
    {"cli_running", "PC LIS 正在运行：%s"},
    {"cli_yes", "是"},
    {"cli_no", "否"},
    {"cli_runningUnknown", "无法判断（%s）"},
    {"running_noTasklist", "在搜索路径（PATH）中找不到 tasklist"},
    {"running_planted", "工作文件夹中有另一个名为 tasklist 的程序（%s），因此未运行任何程序"},
    {"running_notStarted", "无法启动 %s：%v"},
    {"running_exit", "%s 以退出状态 %d 结束：%s"},
    {"running_exitSilent", "%s 以退出状态 %d 结束，没有任何输出"},
    {"runningUnknownGoOn", "无法判断 PC LIS 是否正在运行（%s）；已按未运行继续执行。"},
    {"cli_fingerprint", "核心指纹：%s"},
    {"cli_fonts", "字体：Calibri %s，Arial %s"},
    {"cli_fontPresent", "已安装"},
    {"cli_fontMissing", "缺少"},
    {"cli_fontUnknown", "无法判断"},
    {"cli_fontSubstitute", "FontSubstitutes 将 Calibri 对应到 %s"},
    {"cli_templates", "报表模板：%d 个"},
    {"cli_leftAlone", "（%d 处保持不变）"},
    {"cli_utf16", "（%d 处位于 UTF-16 条目中，修复无法改写：%s）"},
    {"cli_references", "Calibri 引用：%d 处"},
    {"cli_referencesLeftAlone", "（其中 %d 处修复时保持不变）"},
    {"cli_utf16Total", "位于以 UTF-16 编写的 XML 条目中、修复无法改写的引用：%d 处"},
    {"cli_toReplace", "修复会替换的引用：%d 处"},
    {"cli_leftAloneNote",
     "修复只替换 \"Calibri Light\"、\"Calibri\"、\"calibri light\" 和 \"calibri\" 这四种写法。\n"
     "其他大小写的引用（例如 CALIBRI）保持不变：每次修复都会再次统计这些引用，\n"
     "创建新的备份并再次改写报表模板。"},
    {"cli_wouldRewrite", "修复会改写报表模板。"},
    {"cli_wouldChangeNothing", "修复不会做任何更改。"},
    {"cli_wouldStopRead", "修复会在无法读取的模板处停止。"},
    {"cli_wouldStop", "修复会停止：%s"},
    {"cli_wouldRefuse", "修复会被拒绝：%s"},
    {"cli_restoreUses", "（还原使用此备份）"},
    {"cli_restorePassesThrough", "（还原会继续找到创建此备份时所依据的较旧备份）"},
    {"cli_copiesNotVerified", "无法核对副本：%s"},
    {"cli_olderCopyUnusable", "其改写只能经由较早的备份 %s 撤销，而该备份的副本 %s 无法使用（%s）"},
    {"cli_recoveryMendable", "恢复数据可修补：%s"},
    {"cli_recoveryLost", "损坏超出恢复数据的修补范围：%s"},
    {"cli_noBackups", "没有备份文件夹。"},
    {"cli_mendIntact", "%s  完好"},
    {"cli_mendMended", "%s  已修补：%s"},
    {"cli_mendLost", "%s  损坏超出其恢复数据的修补范围：%s（%s）"},
    {"cli_mendNone", "%s  没有恢复数据（由较早的版本创建，或是未完成的运行）"},
    {"cli_mendFailed", "%s  未修补：%v"},
    {"cli_mendRecoveryRewritten", "已重新生成恢复文件：%s"},
    {"cli_outputLost", "命令已完成，但其报告无法写入标准输出：%v"},
    {"cli_unfinished", "仍有 %d 个模板为其改写后内容；“还原”或下一次“修复”会将它们放回"},
    {"cli_unfinishedRun",
     "有一次未完成的“修复”等待撤销（%s，仍有 %d "
     "个模板为其改写后内容）：“还原”或下一次“修复”会先将它们放回。"},
    // Runs on the folder, how PC LIS itself runs, and the users' VirtualStores.
    {"cli_operationRunning", "此文件夹当前正在运行修复或还原：以下内容可能会在其运行期间变化。"},
    {"cli_lisVirtualized",
     "PC LIS：Windows 会以文件虚拟化方式为标准用户运行此文件夹中的 LIS.exe：它会优先读取这些用户 "
     "VirtualStore 中的模板副本。原因："},
    {"cli_lisUnknown", "PC LIS：此处无法判断 Windows 是否以文件虚拟化方式运行此文件夹中的 LIS.exe："},
    {"cli_storeProfile",
     "%s 的 VirtualStore 模板副本：%d 个文件，%d 个含有 Calibri，%d 个与文件夹中的模板不同"},
    {"cli_storeDiffers", "（与文件夹中的模板不同）"},
    {"cli_storeUnreadable", "无法读取 %s 的 VirtualStore：%v"},
    {"virtNotReached",
     "由 %s 启动的 PC LIS 会优先读取该用户 VirtualStore 中的模板副本，而这些副本仍使用 Calibri："
     "这些打印仍会使用 Calibri。修复不会更改这些副本。"},
    // How Windows runs PC LIS, and each fact that decides it.
    {"cli_lisNotVirtualized",
     "PC LIS：Windows 运行此文件夹中的 LIS.exe 时不使用文件虚拟化：它从不读取 VirtualStore "
     "中的模板副本。原因："},
    {"cli_userVirtualized", "对 %s，Windows 以文件虚拟化方式运行 PC LIS："},
    {"cli_userNotVirtualized", "对 %s，Windows 运行 PC LIS 时不使用文件虚拟化："},
    {"cli_userUnknown", "对 %s，无法判断 Windows 是否以文件虚拟化方式运行 PC LIS："},
    {"virtMayNotReach",
     "由 %s 启动的 PC LIS 可能会优先读取该用户 VirtualStore 中的模板副本，而这些副本仍使用 Calibri：无法判断 "
     "Windows "
     "是否为该用户以文件虚拟化方式运行它（原因见扫描结果）。如果是，这些打印仍会使用 "
     "Calibri。修复不会更改这些副本。"},
    {"why_srcEmbedded", "LIS.exe 内的清单"},
    {"why_srcExternal", "旁边的 LIS.exe.manifest"},
    {"why_imageUnreadable", "无法读取 LIS.exe：%s"},
    {"why_notExecutable", "LIS.exe 不是 Windows 程序。"},
    {"why_image64", "LIS.exe 是 64 位程序（%s）：Windows 从不以文件虚拟化方式运行 64 位进程。"},
    {"why_imageOtherMachine", "LIS.exe 是用于 %s 机器的 32 位程序，本工具不对其作判断。"},
    {"why_image32", "LIS.exe 是 32 位 x86 程序：它以 32 位进程运行。"},
    {"why_dotNet1",
     "LIS.exe 是 .NET 1.0 或 1.1 程序（其 CLI 头中的运行时版本为 %s）：Windows 总是以 32 位进程运行它。"},
    {"why_dotNet32", "LIS.exe 是要求或首选 32 位的 .NET 程序：它以 32 位进程运行。"},
    {"why_anyCpu64",
     "LIS.exe 是适用于任意 CPU 的 .NET 程序：在这台 64 位 Windows（%s）上它以 64 "
     "位进程运行，从不使用文件虚拟化。"},
    {"why_anyCpu32", "LIS.exe 是适用于任意 CPU 的 .NET 程序：在这台 32 位 Windows 上它以 32 位进程运行。"},
    {"why_anyCpuUnknown",
     "LIS.exe 是适用于任意 CPU 的 .NET 程序：在 64 位 Windows 上为 64 位进程，在 32 位 Windows 上为 32 "
     "位进程；此处不知道运行它的是哪种 Windows。"},
    {"why_noManifest", "LIS.exe 没有应用程序清单（其内没有，旁边也没有 LIS.exe.manifest）。"},
    {"why_noLevel", "%s未要求执行级别。"},
    {"why_level", "%s要求执行级别 %s：Windows 从不以文件虚拟化方式运行这样的程序。"},
    {"why_levelMissing", "%s中的 requestedExecutionLevel 没有 level：无法判断 Windows 如何对待它。"},
    {"why_levelForeign",
     "%s中的 requestedExecutionLevel 位于命名空间 %s，Windows 不会将其视为程序的执行级别。"},
    {"why_preferExternal",
     "此电脑的 PreferExternalManifest 为 1：Windows 读取 LIS.exe.manifest，而不是 LIS.exe 内的清单。"},
    {"why_manifestChoice",
     "LIS.exe 内的清单与旁边的 LIS.exe.manifest "
     "不同，且无法读取此电脑是否优先使用旁边的文件（PreferExternalManifest）：%s"},
    {"why_notWindows",
     "不在 Windows 上：UAC、兼容性层和受保护的文件夹属于运行 PC LIS 的电脑，只有 Windows "
     "版本才会读取；此结论仅依据 LIS.exe 本身。"},
    {"why_luaOn", "EnableLUA 为 %s：UAC 已开启。"},
    {"why_luaOff", "EnableLUA 为 0：UAC 已关闭，Windows 不虚拟化任何内容。"},
    {"why_luaDefault", "未设置 EnableLUA：UAC 按默认开启。"},
    {"why_luaUnreadable", "无法读取 EnableLUA：%s"},
    {"why_virtOn", "EnableVirtualization 为 %s：Windows 会将写入失败重定向到每用户位置。"},
    {"why_virtOff", "EnableVirtualization 为 0：Windows 不虚拟化任何内容。"},
    {"why_virtDefault", "未设置 EnableVirtualization：Windows 按默认将写入失败重定向到每用户位置。"},
    {"why_virtUnreadable", "无法读取 EnableVirtualization：%s"},
    {"why_adminAll",
     "已为所有用户给 LIS.exe 设置兼容性层 RUNASADMIN（%s）：它以提升的权限运行，从不使用文件虚拟化。"},
    {"why_noAdminAll", "未为所有用户给 LIS.exe 设置兼容性层 RUNASADMIN。"},
    {"why_layersAllUnreadable", "无法读取所有用户的 LIS.exe 兼容性层：%s"},
    {"why_layersAllNotLoaded", "无法读取所有用户的 LIS.exe 兼容性层。"},
    {"why_adminUser",
     "该用户自己的设置中为 LIS.exe 设置了兼容性层 "
     "RUNASADMIN（%s）：它以提升的权限运行，从不使用文件虚拟化。"},
    {"why_noAdminUser", "该用户自己的设置中未为 LIS.exe 设置兼容性层 RUNASADMIN。"},
    {"why_layersUserUnreadable", "无法读取该用户自己的 LIS.exe 兼容性层：%s"},
    {"why_layersUserNotLoaded", "无法读取该用户自己的 LIS.exe 兼容性层：该用户未登录，其注册表未加载。"},
    {"why_folderProtected", "文件夹的实际路径 %s 位于 %s 之下，Windows 会重定向那里的写入。"},
    {"why_folderOutside",
     "文件夹的实际路径 %s 不在 Program Files、Program Files (x86)、Windows 文件夹和 ProgramData "
     "之下：Windows 不重定向那里的任何写入。"},
    {"why_folderUnreadable", "无法获得文件夹的实际路径：%s"},
    {"recordBadName", "不是备份文件夹的名称：%s。请只给出文件夹名称，与 fontmend backups 显示的相同。"},
    {"recordNotFound", "找不到名为 %s 的备份文件夹（已查找 %s 和 %s）。"},
    {"recordNoBackup", "在 %s 中找不到已完成的“修复”。"},
    {"recordUnusableManifest", "无法将 %s 中的 manifest.json 读取为备份清单。"},
    {"recordNoManifest", "%s 中既没有 manifest.json，也没有未完成“修复”的日志：没有可记录的运行。"},
    {"recordNotPlainName", "不是单纯的文件名"},
    {"cli_backupNeedsValue", "--backup 需要备份文件夹的名称"},
    {"cli_outNeedsValue", "--out 需要文件名"},
    {"cli_onlyForRecord", "%s 只能用于 record 命令"},
    {"cli_recordWritten", "已写入变更记录：%s"},
    {"recordOutKept",
     "未写入变更记录：%s 位于 %s "
     "中，那里保存着报表模板或其备份，写入该处会取代所保存的文件。请指定这些文件夹以外的文件。"},
    {"recordOutNotFile",
     "未写入变更记录：%s 不是普通文件（而是文件夹、设备或管道），写入会将其取代。请指定一个文件的路径。"},
    {"cli_recordNotProven", "未能证实：%s 的摘要与其改写后内容相同，但它并非其备份副本的正确改写：%s"},
    {"cli_recordTitle", "变更记录：修复"},
    {"cli_recordSubtitle",
     "Halvoran LIS Fontmend 的一次“修复”对 PC LIS 报表模板所做的更改，以及其目前的状态。"},
    {"cli_recordPc", "计算机"},
    {"cli_recordFolder", "PC LIS 文件夹"},
    {"cli_recordRealFolder", "实际路径"},
    {"cli_recordBackupFolder", "备份文件夹"},
    {"cli_recordRun", "“修复”运行"},
    {"cli_recordRunFinished", "于 %s 完成，Fontmend %s"},
    {"cli_recordRunUnfinished", "未完成（被中断，或失败后未能全部放回）：有其日志，没有 manifest.json"},
    {"cli_recordCore", "记录的核心指纹"},
    {"cli_recordCoreNow", "目前的核心文件"},
    {"cli_recordCoreSame", "与记录相同"},
    {"cli_recordCoreOther", "核心文件不同（%s）：此次运行后 PC LIS 已更新"},
    {"cli_recordCoreUnknown", "无法读取：%s"},
    {"cli_recordMade", "本记录"},
    {"cli_recordMadeValue", "%s 由 %s 创建，Fontmend %s"},
    {"cli_recordTemplates", "模板"},
    {"cli_recordName", "模板"},
    {"cli_recordDigests", "SHA-256 校验值"},
    {"cli_recordOriginal", "原始"},
    {"cli_recordPatched", "改写后"},
    {"cli_recordCurrent", "目前"},
    {"cli_recordState", "目前状态"},
    {"cli_recordReplaced", "已替换"},
    {"cli_recordLeftAlone", "保持不变"},
    {"cli_recordStateRewritten", "已改写"},
    {"cli_recordStateOriginal", "已恢复原始"},
    {"cli_recordStateChanged", "之后已被更改"},
    {"cli_recordStateMissing", "不存在"},
    {"cli_recordStateUnreadable", "无法读取：%s"},
    {"cli_recordSwapped", "已换入：为改写后内容"},
    {"cli_recordUndone", "原始：已撤销，或从未换入"},
    {"cli_recordProven", "已证实：为备份副本的正确改写"},
    {"cli_recordNotProvenShort", "未能证实：%s"},
    {"cli_recordCopyDamaged", "备份副本不存在或已不是原始文件"},
    {"cli_recordSamples", "替换：每个已更改条目的前几处"},
    {"cli_recordNoSamples", "未替换任何引用"},
    {"cli_recordTotals", "合计"},
    {"cli_recordTotalTemplates",
     "模板：%d 个（已改写 %d，已证实 %d；已恢复原始 %d；之后已被更改 %d；不存在或无法读取 %d）"},
    {"cli_recordTotalReplaced", "已替换的引用：%d 处；保持不变（其他大小写）：%d 处"},
    {"cli_recordRestore", "还原"},
    {"cli_recordRestoreYes", "“还原”目前可以使用此备份。"},
    {"cli_recordRestoreNo", "“还原”目前无法使用此备份。"},
    {"cli_recordVerdict", "fontmend backups 的判断：%s"},
    {"cli_recordUndo", "如何撤销"},
    {"cli_recordUndoText",
     "先在所有使用此文件夹的计算机上关闭 PC LIS，然后在 Halvoran LIS Fontmend 窗口中选择此 PC LIS "
     "文件夹并单击“还原”，或运行："},
    {"cli_recordReview", "审核"},
    {"cli_recordReviewText", "已审核：此变更已记录，且已检查变更后模板的打印结果。"},
    {"cli_recordReviewer", "审核人（姓名）"},
    {"cli_recordSignature", "签名"},
    {"cli_recordDate", "日期"},
    {"restoreStateChanged",
     "“还原”执行期间文件夹发生了变化：撤销未完成的“修复”时的结果与计划不符。未做其他任何修改。请再次执行“还原"
     "”。"},
    {"restoreWhy_undoPending", "必须先撤销一次未完成的“修复”，而现在无法撤销（见上文）。"},
    {"restoreWhy_noBackup", "此文件夹从未完成过“修复”：没有可用于还原的备份。"},
    {"restoreWhy_otherCore",
     "所有备份都是为其他版本的 PC LIS 核心文件创建的（最新的：%s）：PC LIS "
     "此后已更新，其模板不能被旧版模板覆盖。"},
    {"restoreWhy_restored", "原始模板已在原位（备份 %s）：没有需要还原的内容。"},
    {"restoreWhy_templateChanged",
     "模板 %s 在备份 %s 创建之后已被更改（或被其他版本替换），因此该备份的模板一个也不会放回。"},
    {"restoreWhy_templateMissing", "模板 %s 已不存在；备份 %s 要求它改写过的每个模板都在原位。"},
    {"restoreWhy_templateUnreadable",
     "现在无法读取模板 %s（备份 %s）：%s。请关闭占用它的程序（PC LIS、防病毒软件、备份程序）后再试一次。"},
    {"restoreWhy_copy", "备份副本 %s 已丢失、损坏或无法读取，因此无法使用备份 %s。"},
    {"restoreWhy_manifest", "最新备份 %s 的 manifest.json 无法作为清单读取。"},
    {"restoreWhy_leftBehind", "模板 %s 仍为备份 %s 那次“修复”改写后的内容，而该备份无法使用。"},
    {"restoreBeyondRepair", "以下备份文件的损坏超出了其恢复数据所能修补的范围：%s。"},
    {"cli_restoreReason", "原因：%s"},
    {"cli_restoreRefuses", "“还原”会被拒绝：%s"},
    {"cli_backupFolder", "备份文件夹：%s"},
    {"cli_applyFailedBack",
     "“修复”在 %s 处失败并已停止。它改写过的每个模板（%d 个）都已放回：文件夹与执行前相同。其备份文件夹 %s "
     "只保存已重新在原位的模板的副本，可以删除。"},
    {"cli_applyFailedNothing", "“修复”在替换任何模板之前失败并已停止：文件夹中的模板保持原样。"},
    {"cli_applyFailedNotBack",
     "“修复”在 %s "
     "处失败并已停止。以下模板仍为其改写后的内容，现在无法放回：%"
     "s。“还原”或下一次“修复”会先将它们放回；如仍失败，请参阅上面的信息。"},
    {"cli_rolledBack", "一次失败并已放回所有模板的“修复”：其副本与原位的模板相同；此文件夹可以删除"},
    {"verdict_usable", "可用"},
    {"verdict_noManifest", "无清单"},
    {"verdict_unusableManifest", "清单无法读取"},
    {"verdict_otherCoreFiles", "其他核心文件"},
    {"verdict_notBackupName", "不是备份文件夹名称"},
    {"verdict_notPlainName", "不是单纯的文件名"},
    {"verdict_templateChanged", "模板已更改"},
    {"verdict_templateMissing", "模板不存在"},
    {"verdict_templateUnreadable", "模板无法读取"},
    {"verdict_restored", "原始模板已在原位"},
    {"verdict_copyMissing", "副本丢失"},
    {"verdict_copyDamaged", "副本损坏"},
    {"verdict_copyUnreadable", "副本无法读取"},
    {"verdict_olderCopyUnusable", "较早备份的副本无法使用"},
    {"verdict_unfinished", "未完成"},
    {"verdict_chained", "经由较新的备份到达"},
    {"verdict_running", "正在写入"},
    {"verdict_rolledBack", "已放回"},
    {"applyStateChanged",
     "“修复”执行期间文件夹发生了变化：撤销未完成的“修复”时的结果与计划不符。没有改写任何模板。请再次执行“修复"
     "”。"},
    {"noNeedLeftAlone",
     "已没有修复会替换的引用：报表模板中的 %d 个引用都是其他大小写形式（例如 "
     "CALIBRI），修复会保持它们不变。未写入任何内容，也未创建备份。\r\n\r\nLIS.exe、核心 DLL "
     "和检验数据均未修改。"},
    {"noNeedAfterUndo",
     "已先撤销未完成的“修复”（%"
     "s）。撤销后，没有模板含有修复会替换的引用：未再写入其他内容，也未创建备份。\r\n\r\nLIS.exe、核心 DLL "
     "和检验数据均未修改。"},
    {"noNeedUtf16",
     "已没有修复会替换的引用：报表模板中有 %d 个引用位于以 UTF-16 编写的 XML "
     "条目中，修复不会改写这些条目；另有 %d 个引用是其他大小写形式（例如 "
     "CALIBRI），修复会保持它们不变。未写入任何内容，也未创建备份。\r\n\r\nLIS.exe、核心 DLL "
     "和检验数据均未修改。"},
    {"cli_onlyForApply", "%s 仅用于 apply 命令"},
    {"cli_onlyForBackups", "%s 仅用于 backups 命令"},
    {"cli_verifyFixed",
     "修复已到位：已检查 %d 个报表模板，没有任何模板含有修复会替换的引用，每个已改写的模板都已证实。"},
    {"cli_verifyNotFixed", "修复未到位："},
    {"verify_notLis", "不是 PC LIS 文件夹：%s"},
    {"verify_noTemplate", "模板文件夹中没有报表模板"},
    {"verify_unreadable", "无法读取 %s：%s"},
    {"verify_references", "%s 含有 %d 个修复会替换的引用"},
    {"verify_utf16", "%s 含有 %d 个位于以 UTF-16 编写的 XML 条目（%s）中的引用，修复无法改写这些引用"},
    {"verify_notProven", "%s 未能证实是其原始模板的正确改写：%s"},
    {"verify_unfinished", "一次未完成的“修复”正等待撤销（%s）"},
    {"verify_running", "此文件夹当前正在运行“修复”或“还原”：请在其结束后再检查"},
    {"verify_core", "无法读取 PC LIS 核心文件：%s"},
    {"cli_recordUndoNot", "按现在的情况执行“还原”，不会撤销这次运行：%s"},
    {"cli_recordUndoOther", "它会放回另一个备份的副本（%s）"},
    {"cli_recordUndoCore", "无法读取 PC LIS 核心文件（%s）"},
    {"cli_recordUndoAdvice", "“fontmend backups”会列出每个备份及其原因。"},
    {"cli_recordNoTextChanged",
     "没有文字被更改：该模板不含改写会替换的引用；其压缩条目被重新写入，因此校验值不同。"},
    {"cli_recordId", "记录编号"},
    {"cli_recordIdentity", "变更记录 %s · 电脑 %s · 文件夹 %s"},
    {"cli_recordPageOf", "第 %s 页，共 %s 页"},
    {"cli_recordRunsInForce", "生效中的“修复”运行"},
    {"cli_recordRunsInForceNote",
     "每次运行都改写了上一次运行留下的模板；以下按厂商原始模板记录各模板，最新的运行在前："},
    {"cli_recordNoChange", "没有生效中的更改：“还原”已从备份 %s 放回模板。"},
};

// This table stands by itself: a key missing here would fall back to English, not to the
// Simplified Chinese text. Many messages quote the button labels, such as 「修正」 for the entry "fix"
// and 「還原」 for "restore". The compile-time checks compare keys, edges and placeholders but not
// wording, so a changed label has to be followed by hand through the messages that quote it, and
// likewise in the other languages.
constexpr Entry kTraditionalChineseTexts[] = {
    {"app", "Halvoran 瀾翊生物科技｜LIS 軟體補丁"},
    {"title", "LIS 軟體補丁"},
    {"sub", "PC LIS · 列印相容性修正"},
    {"brand", "Halvoran 瀾翊生物科技｜安全備份・一鍵修正・一鍵還原"},
    {"lang", "語言"},
    {"folder", "PC LIS 安裝資料夾"},
    {"hint", "請選擇包含 LIS.exe 的主程式資料夾"},
    {"browse", "選擇資料夾"},
    {"fix", "修正"},
    {"restore", "還原"},
    {"idle", "● 尚未選擇 PC LIS 資料夾"},
    {"selected", "● 已選擇 PC LIS 資料夾，可執行修正或還原。"},
    {"footer", "Halvoran LIS Fontmend  v" FONTMEND_VERSION},
    {"working_fix", "正在套用列印相容性修正，請稍候…"},
    {"working_restore", "正在還原原始模板，請稍候…"},
    {"needfolder", "請先選擇 PC LIS 主資料夾。"},
    {"browseTitle", "請選擇包含 LIS.exe 的 PC LIS 主資料夾"},
    {"confirmFix",
     "即將套用 Halvoran LIS 列印相容性補丁。\n\n"
     "補丁只處理報表模板字型，不修改 LIS.exe、核心 DLL、檢驗計算、儀器解析、Reference "
     "Range、公式或檢驗結果。\n\n"
     "是否繼續？"},
    {"confirmRestore",
     "即將還原與目前原廠版本相符的原始報表模板。\n\n"
     "是否繼續？"},
    {"fixName", "修正"},
    {"restoreName", "還原"},
    {"actionFail",
     "%s失敗：\n\n"
     "%s"},
    {"atPath", "%s: %v"},
    {"badroot", "所選資料夾找不到 LIS.exe。請選擇 PC LIS 主資料夾。"},
    {"badtemplate", "找不到 files\\template，無法確認為完整的 PC LIS 目錄。"},
    {"runningFix", "PC LIS 目前正在執行。請先關閉 LIS.exe，再執行修正。"},
    {"noTemplate", "找不到任何 .tpf 報表模板。"},
    {"readFail", "模板讀取失敗 %s：%v"},
    {"nameTooLong",
     "報表模板 %s "
     "的名稱過長：修正會在它旁邊寫入一個以其名稱加上「.halvoran_tmp」命名的暫存檔，而此檔案系統在該字尾之前"
     "最多只允許 %d 個字元。未做任何修改：請將該模板改為較短的名稱後再試一次。"},
    {"fixFail", "修正 %s 失敗：%v"},
    {"noNeed",
     "目前報表模板已沒有 Calibri 參照，不需要重複套用修正。\r\n\r\n"
     "LIS.exe、核心 DLL 與檢驗資料均未修改。"},
    {"fixDone",
     "修正完成。\r\n\r\n"
     "• 僅處理報表模板中的 Calibri 字型參照：%d 處\r\n"
     "• 原始模板已建立版本化備份\r\n"
     "• LIS.exe、核心 DLL、檢驗公式與資料庫內容：完全未修改\r\n\r\n"
     "請保留 Windows Update，重新開啟 PC LIS 測試列印。"},
    {"runningRestore", "PC LIS 目前正在執行。請先關閉 LIS.exe，再執行還原。"},
    {"restoreMismatch",
     "找不到與目前 LIS 原廠核心版本及現有補丁狀態相符的備份。\n\n"
     "為避免把舊版模板覆蓋到原廠新版，工具已拒絕還原。"},
    {"restoreDone",
     "已還原原始報表模板。\r\n\r\n"
     "使用備份：%s\r\n"
     "LIS.exe、核心 DLL 與檢驗資料均未修改。"},
    {"restoreMended", "已先以復原資料修復損毀的備份檔案：%s。"},
    {"lockWait", "此工具的另一次執行正在處理這個資料夾，正在等待其完成…"},
    {"closeAfterRun", "本次執行結束後，視窗將關閉。"},
    {"virtOn",
     "Windows 會把本程式的寫入重新導向到 VirtualStore（UAC 檔案虛擬化已開啟），PC LIS "
     "將看不到修改。未做任何修改。\n\n"
     "請以系統管理員身分執行本工具，或授予此使用者 PC LIS 資料夾的寫入權限。"},
    {"virtNote",
     "本程式的 UAC 檔案虛擬化已開啟：對這個資料夾的寫入會被重新導向到 "
     "VirtualStore，因此修正與還原將拒絕執行。"
     "請以系統管理員身分執行本工具。"},
    {"virtShadows", "VirtualStore 中有先前未以系統管理員身分執行時留下的副本（PC LIS 看不到它們）：%s"},
    {"undoPending",
     "先前一次未完成的「修正」尚無法復原：%v\n\n"
     "%s其備份資料夾保有原始模板：請關閉可能佔用該檔案的程式（防毒軟體、備份程式）後再試一次"
     "。"},
    {"undoIncomplete",
     "%v\n\n"
     "將此次失敗前已改寫的模板放回時也失敗了（%v）。仍為改寫後內容：%"
     "s。「還原」或下一次「修正」會將它們放回。"},
    {"undoLeftAlone",
     "未放回，因為它們在一次未完成的「修正」之後已被更改，或其備份副本已遺失或損毀（維持現有內容）：%s"},
    {"undoPendingDenied",
     "先前一次未完成的「修正」尚無法復原：%v\n\n"
     "%s此使用者無權讀取或取代上述檔案：請以系統管理員身分執行本工具，或授予此使用者 PC LIS "
     "資料夾及其備份資料夾的存取權限，然後再試一次。"},
    {"undoPendingUnreadable",
     "先前一次未完成的「修正」尚無法復原：%v\n\n"
     "%s上述檔案存在但無法讀取（磁碟故障或檔案系統損壞）：請檢查磁碟後再試一次。如果仍無法讀"
     "取，"
     "請將它移出所在資料夾，存放到安全位置：備份副本不在的報表模板保留改寫後的內容（以 Arial 列印），"
     "不在的報表模板維持原樣，下一次「還原」或「修正」會了結該次執行。"},
    {"undoUndecided", "其備份副本 %s 無法作為報表模板讀取（%v），因此無法判斷 %s 是否為該次執行改寫後的內容"},
    {"undoNothingElse", "未做其他任何修改。"},
    {"undoPutBack", "已從備份副本放回：%s。現在未能放回（仍為改寫後的內容）：%s。"},
    {"restoreNotBack",
     "未完成的「修正」已復原（%s），但原始報表模板並未全部還原：%s 仍為先前一次「修正」改寫後的內容，"
     "而該次的備份（%s）無法使用：%s。\n\n"
     "為避免舊版模板覆蓋新版，工具已拒絕還原。改寫後的模板以 Arial 列印。"},
    {"restoreBlockedTemplate", "%s 在該次「修正」之後已被更改、刪除或無法讀取"},
    {"restoreBlockedCopy", "其中 %s 的副本已遺失或損毀"},
    {"rewriteNotProven",
     "%s "
     "的改寫副本（%s）從磁碟讀回後並非該模板的正確改寫，重新寫入後仍是如此：%"
     "s。\n\n該模板未被取代。請檢查磁碟後再試一次。"},
    {"copyNotProven",
     "%s 寫入 %s "
     "的副本從磁碟讀回後與來源檔案不符，重新寫入後仍是如此：%"
     "s。\n\n未以它取代任何檔案。請檢查磁碟後再試一次。"},
    {"manifestNotProven",
     "備份記錄 %s "
     "從磁碟讀回後與寫入的內容不符，重新寫入後仍是如此：%s。\n\n模板已恢復原狀。請檢查磁碟後再試一次。"},
    {"recoveryNotProven", "復原檔案 %s 從磁碟讀回的內容與寫入的不同，重寫後仍然如此：%s。"},
    {"recoveryNotWritten", "無法寫入此備份的復原資料（%v）。此備份仍可還原，但其檔案損毀時將無法修復。"},
    {"mendFail", "備份 %s 的復原資料無法修復 %s：%s。"},
    {"mendDigest", "重建的檔案不是 manifest.json 所記錄的原始檔案"},
    {"proofField", "第 %d 個項目（%s）的%s不符"},
    {"proofUnreadable", "無法作為壓縮檔讀取（%v）"},
    {"proofEnd", "其結尾記錄與改寫檔案應有的不符：%s"},
    {"proofEnd_dirOffset", "中央目錄位移"},
    {"proofEnd_dirSize", "中央目錄大小"},
    {"proofEnd_count", "項目數"},
    {"proofEnd_zip64", "Zip64 結尾記錄"},
    {"proofEnd_locator", "Zip64 定位記錄"},
    {"proofEnd_before", "結尾記錄之前的位元組"},
    {"proofEnd_disks", "磁碟編號"},
    {"proofEnd_dirSizeOrOffset", "中央目錄大小或位移"},
    {"proofEnd_comment", "壓縮檔註解"},
    {"proofEnd_after", "結尾記錄之後的位元組"},
    {"proofMissing", "缺少第 %d 個項目（%s）"},
    {"proofAdded", "多出模板沒有的第 %d 個項目（%s）"},
    {"proofData", "第 %d 個項目（%s）的資料無法讀取（%v）"},
    {"proofContent", "第 %d 個項目（%s）的內容在位元組位移 %d 處不符"},
    {"proofName", "名稱"},
    {"proofLocalName", "本機標頭中的名稱"},
    {"proofLocalHeader", "本機標頭"},
    {"proofMethod", "壓縮方式"},
    {"proofFlags", "一般用途旗標"},
    {"proofComment", "註解"},
    {"proofAttributes", "屬性"},
    {"proofVersion", "版本欄位"},
    {"proofTime", "修改時間"},
    {"proofExtra", "額外資料"},
    {"proofSizes", "CRC-32 或大小"},
    {"proofDescriptor", "資料描述元"},
    {"copyByte", "兩者在位元組位移 %d 處不同"},
    {"copySize", "副本有 %d 個位元組，來源檔案有 %d 個"},
    {"copyDigest", "來源檔案沒有記錄的摘要 %s（其摘要為 %s）"},
    {"zip_format", "不是有效的 ZIP 檔案"},
    {"zip_commentLength", "ZIP 結尾記錄的註解長度無效"},
    {"zip_algorithm", "不支援的壓縮方法"},
    {"zip_checksum", "檢查碼錯誤（資料與其 CRC-32 不符）"},
    {"zip_eof", "資料在其宣告的大小之前就已結束"},
    {"zip_extraTooLong", "附加資料過長，無法寫入"},
    {"zip_tooLarge", "項目過大：%s（%d 位元組）"},
    {"zip_flate", "壓縮資料在位移 %d 之前已損毀"},
    // The command line's own texts.
    {"cli_usage",
     "用法：fontmend scan|apply|restore|backups|verify 資料夾 [--lang en|zh-CN|zh-TW] [--threads N] "
     "[--json]\n"
     "      fontmend apply 資料夾 --if-needed [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "      fontmend backups 資料夾 --mend [--lang en|zh-CN|zh-TW] [--threads N] [--json]\n"
     "      fontmend record 資料夾 [--backup 名稱] [--out 檔案] [--lang en|zh-CN|zh-TW] [--json]\n"
     "      fontmend --help | --version"},
    {"cli_help",
     "命令：\n"
     "  scan     檢查資料夾與本機是否有 Calibri 與 Arial 字型，計算 Calibri 參照及修正\n"
     "           保持不變的參照（其他大小寫），並說明「修正」會做什麼；不寫入任何檔案\n"
     "  apply    備份並改寫報表模板（修正）\n"
     "  restore  將原始報表模板複製回來（還原）\n"
     "  backups  列出備份資料夾，以及「還原」能否使用每個備份\n"
     "  verify   修正是否已到位：結束代碼 0 為是，1 為否（附原因）\n"
     "  record   一次「修正」的變更記錄，供實驗室品質系統使用：可列印的 HTML 頁面\n"
     "           （或 JSON）；不在資料夾中寫入任何內容\n"
     "\n"
     "選項：\n"
     "  --lang     文字的語言：en、zh-CN 或 zh-TW\n"
     "  --threads  scan、apply 與 restore 使用的執行緒數：1 到 64（預設為處理器數，最多 8）\n"
     "  --json     在標準輸出寫出一份 JSON 文件，命令失敗或用法錯誤時亦然\n"
     "  --if-needed  apply：沒有會被取代的參照時，不寫入任何內容，也不建立備份\n"
     "  --backup   record：備份資料夾的名稱或路徑（預設為最新一次已完成的執行）\n"
     "  --out      record：將記錄寫入此檔案（預設為標準輸出）\n"
     "  --mend     backups：以復原資料檢查每個備份，並就地修復損毀的副本與清單；\n"
     "             不還原任何模板\n"
     "\n"
     "結束代碼：0 成功，1 操作失敗（record：也包括未能證實的已改寫模板），2 用法錯誤。"},
    {"cli_missingCommand", "缺少命令：scan、apply、restore、backups、record 或 verify"},
    {"cli_unknownCommand", "未知的命令「%s」：請使用 scan、apply、restore、backups、record 或 verify"},
    {"cli_missingFolder", "缺少資料夾：PC LIS 主資料夾"},
    {"cli_emptyFolder", "資料夾為空：請指定 PC LIS 主資料夾"},
    {"cli_noSuchFolder", "沒有資料夾 %s。請指定 PC LIS 主資料夾（包含 LIS.exe 的資料夾）的路徑。"},
    {"cli_tooMany", "參數過多"},
    {"cli_unknownOption", "未知的選項「%s」"},
    {"cli_langNeedsValue", "--lang 需要一種語言：en、zh-CN 或 zh-TW"},
    {"cli_unknownLang", "未知的語言「%s」：請使用 en、zh-CN 或 zh-TW"},
    {"cli_threadsNeedsValue", "--threads 需要執行緒數：1 到 64 的整數"},
    {"cli_badThreads", "執行緒數「%s」無效：請使用 1 到 64 的整數"},
    {"cli_folder", "資料夾：%s"},
    {"cli_running", "PC LIS 正在執行：%s"},
    {"cli_yes", "是"},
    {"cli_no", "否"},
    {"cli_runningUnknown", "無法判斷（%s）"},
    {"running_noTasklist", "在搜尋路徑（PATH）中找不到 tasklist"},
    {"running_planted", "工作資料夾中有另一個名為 tasklist 的程式（%s），因此未執行任何程式"},
    {"running_notStarted", "無法啟動 %s：%v"},
    {"running_exit", "%s 以結束狀態 %d 結束：%s"},
    {"running_exitSilent", "%s 以結束狀態 %d 結束，沒有任何輸出"},
    {"runningUnknownGoOn", "無法判斷 PC LIS 是否正在執行（%s）；已視為未執行而繼續。"},
    {"cli_fingerprint", "核心指紋：%s"},
    {"cli_fonts", "字型：Calibri %s，Arial %s"},
    {"cli_fontPresent", "已安裝"},
    {"cli_fontMissing", "缺少"},
    {"cli_fontUnknown", "無法判斷"},
    {"cli_fontSubstitute", "FontSubstitutes 將 Calibri 對應到 %s"},
    {"cli_templates", "報表模板：%d 個"},
    {"cli_leftAlone", "（%d 處保持不變）"},
    {"cli_utf16", "（%d 處位於 UTF-16 項目中，修正無法改寫：%s）"},
    {"cli_references", "Calibri 參照：%d 處"},
    {"cli_referencesLeftAlone", "（其中 %d 處修正時保持不變）"},
    {"cli_utf16Total", "位於以 UTF-16 編寫的 XML 項目中、修正無法改寫的參照：%d 處"},
    {"cli_toReplace", "修正會替換的參照：%d 處"},
    {"cli_leftAloneNote",
     "修正只替換 \"Calibri Light\"、\"Calibri\"、\"calibri light\" 與 \"calibri\" 這四種寫法。\n"
     "其他大小寫的參照（例如 CALIBRI）保持不變：每次修正都會再次計算這些參照，\n"
     "建立新的備份並再次改寫報表模板。"},
    {"cli_wouldRewrite", "修正會改寫報表模板。"},
    {"cli_wouldChangeNothing", "修正不會做任何變更。"},
    {"cli_wouldStopRead", "修正會在無法讀取的模板處停止。"},
    {"cli_wouldStop", "修正會停止：%s"},
    {"cli_wouldRefuse", "修正會被拒絕：%s"},
    {"cli_restoreUses", "（還原使用此備份）"},
    {"cli_restorePassesThrough", "（還原會繼續找到建立此備份時所依據的較舊備份）"},
    {"cli_copiesNotVerified", "無法核對副本：%s"},
    {"cli_olderCopyUnusable", "其改寫只能經由較早的備份 %s 復原，而該備份的副本 %s 無法使用（%s）"},
    {"cli_recoveryMendable", "復原資料可修復：%s"},
    {"cli_recoveryLost", "損毀超出復原資料的修復範圍：%s"},
    {"cli_noBackups", "沒有備份資料夾。"},
    {"cli_mendIntact", "%s  完好"},
    {"cli_mendMended", "%s  已修復：%s"},
    {"cli_mendLost", "%s  損毀超出其復原資料的修復範圍：%s（%s）"},
    {"cli_mendNone", "%s  沒有復原資料（由較早的版本建立，或是未完成的執行）"},
    {"cli_mendFailed", "%s  未修復：%v"},
    {"cli_mendRecoveryRewritten", "已重新產生復原檔案：%s"},
    {"cli_outputLost", "命令已完成，但其報告無法寫入標準輸出：%v"},
    {"cli_unfinished", "仍有 %d 個模板為其改寫後內容；「還原」或下一次「修正」會將它們放回"},
    {"cli_unfinishedRun",
     "有一次未完成的「修正」等待復原（%s，仍有 %d "
     "個模板為其改寫後內容）：「還原」或下一次「修正」會先將它們放回。"},
    // Runs on the folder, how PC LIS itself runs, and the users' VirtualStores.
    {"cli_operationRunning", "此資料夾目前正在執行修正或還原：以下內容可能會在其執行期間變更。"},
    {"cli_lisVirtualized",
     "PC LIS：Windows 會以檔案虛擬化方式為標準使用者執行此資料夾中的 LIS.exe：它會優先讀取這些使用者 "
     "VirtualStore 中的模板副本。原因："},
    {"cli_lisUnknown", "PC LIS：此處無法判斷 Windows 是否以檔案虛擬化方式執行此資料夾中的 LIS.exe："},
    {"cli_storeProfile",
     "%s 的 VirtualStore 模板副本：%d 個檔案，%d 個含有 Calibri，%d 個與資料夾中的模板不同"},
    {"cli_storeDiffers", "（與資料夾中的模板不同）"},
    {"cli_storeUnreadable", "無法讀取 %s 的 VirtualStore：%v"},
    {"virtNotReached",
     "由 %s 啟動的 PC LIS 會優先讀取該使用者 VirtualStore 中的模板副本，而這些副本仍使用 Calibri："
     "這些列印仍會使用 Calibri。修正不會變更這些副本。"},
    // How Windows runs PC LIS, and each fact that decides it.
    {"cli_lisNotVirtualized",
     "PC LIS：Windows 執行此資料夾中的 LIS.exe 時不使用檔案虛擬化：它從不讀取 VirtualStore "
     "中的模板副本。原因："},
    {"cli_userVirtualized", "對 %s，Windows 以檔案虛擬化方式執行 PC LIS："},
    {"cli_userNotVirtualized", "對 %s，Windows 執行 PC LIS 時不使用檔案虛擬化："},
    {"cli_userUnknown", "對 %s，無法判斷 Windows 是否以檔案虛擬化方式執行 PC LIS："},
    {"virtMayNotReach",
     "由 %s 啟動的 PC LIS 可能會優先讀取該使用者 VirtualStore 中的模板副本，而這些副本仍使用 "
     "Calibri：無法判斷 Windows "
     "是否為該使用者以檔案虛擬化方式執行它（原因見掃描結果）。如果是，這些列印仍會使用 "
     "Calibri。修正不會變更這些副本。"},
    {"why_srcEmbedded", "LIS.exe 內的資訊清單"},
    {"why_srcExternal", "旁邊的 LIS.exe.manifest"},
    {"why_imageUnreadable", "無法讀取 LIS.exe：%s"},
    {"why_notExecutable", "LIS.exe 不是 Windows 程式。"},
    {"why_image64", "LIS.exe 是 64 位元程式（%s）：Windows 從不以檔案虛擬化方式執行 64 位元處理程序。"},
    {"why_imageOtherMachine", "LIS.exe 是用於 %s 機器的 32 位元程式，本工具不對其作判斷。"},
    {"why_image32", "LIS.exe 是 32 位元 x86 程式：它以 32 位元處理程序執行。"},
    {"why_dotNet1",
     "LIS.exe 是 .NET 1.0 或 1.1 程式（其 CLI 標頭中的執行階段版本為 %s）：Windows 一律以 32 "
     "位元處理程序執行它。"},
    {"why_dotNet32", "LIS.exe 是要求或偏好 32 位元的 .NET 程式：它以 32 位元處理程序執行。"},
    {"why_anyCpu64",
     "LIS.exe 是適用於任何 CPU 的 .NET 程式：在這台 64 位元 Windows（%s）上它以 64 "
     "位元處理程序執行，從不使用檔案虛擬化。"},
    {"why_anyCpu32",
     "LIS.exe 是適用於任何 CPU 的 .NET 程式：在這台 32 位元 Windows 上它以 32 位元處理程序執行。"},
    {"why_anyCpuUnknown",
     "LIS.exe 是適用於任何 CPU 的 .NET 程式：在 64 位元 Windows 上為 64 位元處理程序，在 32 位元 Windows "
     "上為 32 位元處理程序；此處不知道執行它的是哪種 "
     "Windows。"},
    {"why_noManifest", "LIS.exe 沒有應用程式資訊清單（其內沒有，旁邊也沒有 LIS.exe.manifest）。"},
    {"why_noLevel", "%s未要求執行層級。"},
    {"why_level", "%s要求執行層級 %s：Windows 從不以檔案虛擬化方式執行這樣的程式。"},
    {"why_levelMissing", "%s中的 requestedExecutionLevel 沒有 level：無法判斷 Windows 如何看待它。"},
    {"why_levelForeign",
     "%s中的 requestedExecutionLevel 位於命名空間 %s，Windows 不會將其視為程式的執行層級。"},
    {"why_preferExternal",
     "此電腦的 PreferExternalManifest 為 1：Windows 讀取 LIS.exe.manifest，而不是 LIS.exe 內的資訊清單。"},
    {"why_manifestChoice",
     "LIS.exe 內的資訊清單與旁邊的 LIS.exe.manifest "
     "不同，且無法讀取此電腦是否優先使用旁邊的檔案（PreferExternalManifest）：%s"},
    {"why_notWindows",
     "不在 Windows 上：UAC、相容性層與受保護的資料夾屬於執行 PC LIS 的電腦，只有 Windows "
     "版本才會讀取；此結論僅依據 LIS.exe 本身。"},
    {"why_luaOn", "EnableLUA 為 %s：UAC 已開啟。"},
    {"why_luaOff", "EnableLUA 為 0：UAC 已關閉，Windows 不虛擬化任何內容。"},
    {"why_luaDefault", "未設定 EnableLUA：UAC 依預設開啟。"},
    {"why_luaUnreadable", "無法讀取 EnableLUA：%s"},
    {"why_virtOn", "EnableVirtualization 為 %s：Windows 會將寫入失敗重新導向到每位使用者的位置。"},
    {"why_virtOff", "EnableVirtualization 為 0：Windows 不虛擬化任何內容。"},
    {"why_virtDefault", "未設定 EnableVirtualization：Windows 依預設將寫入失敗重新導向到每位使用者的位置。"},
    {"why_virtUnreadable", "無法讀取 EnableVirtualization：%s"},
    {"why_adminAll",
     "已為所有使用者替 LIS.exe 設定相容性層 RUNASADMIN（%s）：它以提高的權限執行，從不使用檔案虛擬化。"},
    {"why_noAdminAll", "未為所有使用者替 LIS.exe 設定相容性層 RUNASADMIN。"},
    {"why_layersAllUnreadable", "無法讀取所有使用者的 LIS.exe 相容性層：%s"},
    {"why_layersAllNotLoaded", "無法讀取所有使用者的 LIS.exe 相容性層。"},
    {"why_adminUser",
     "該使用者自己的設定中替 LIS.exe 設定了相容性層 "
     "RUNASADMIN（%s）：它以提高的權限執行，從不使用檔案虛擬化。"},
    {"why_noAdminUser", "該使用者自己的設定中未替 LIS.exe 設定相容性層 RUNASADMIN。"},
    {"why_layersUserUnreadable", "無法讀取該使用者自己的 LIS.exe 相容性層：%s"},
    {"why_layersUserNotLoaded", "無法讀取該使用者自己的 LIS.exe 相容性層：該使用者未登入，其登錄未載入。"},
    {"why_folderProtected", "資料夾的實際路徑 %s 位於 %s 之下，Windows 會重新導向那裡的寫入。"},
    {"why_folderOutside",
     "資料夾的實際路徑 %s 不在 Program Files、Program Files (x86)、Windows 資料夾與 ProgramData "
     "之下：Windows 不重新導向那裡的任何寫入。"},
    {"why_folderUnreadable", "無法取得資料夾的實際路徑：%s"},
    {"recordBadName", "不是備份資料夾的名稱：%s。請只給出資料夾名稱，與 fontmend backups 顯示的相同。"},
    {"recordNotFound", "找不到名為 %s 的備份資料夾（已查找 %s 與 %s）。"},
    {"recordNoBackup", "在 %s 中找不到已完成的「修正」。"},
    {"recordUnusableManifest", "無法將 %s 中的 manifest.json 讀取為備份清單。"},
    {"recordNoManifest", "%s 中既沒有 manifest.json，也沒有未完成「修正」的日誌：沒有可記錄的執行。"},
    {"recordNotPlainName", "不是單純的檔名"},
    {"cli_backupNeedsValue", "--backup 需要備份資料夾的名稱"},
    {"cli_outNeedsValue", "--out 需要檔案名稱"},
    {"cli_onlyForRecord", "%s 只能用於 record 命令"},
    {"cli_recordWritten", "已寫入變更記錄：%s"},
    {"recordOutKept",
     "未寫入變更記錄：%s 位於 %s "
     "中，那裡保存著報表模板或其備份，寫入該處會取代所保存的檔案。請指定這些資料夾以外的檔案。"},
    {"recordOutNotFile",
     "未寫入變更記錄：%s 不是一般檔案（而是資料夾、裝置或管道），寫入會將其取代。請指定一個檔案的路徑。"},
    {"cli_recordNotProven", "未能證實：%s 的摘要與其改寫後內容相同，但它並非其備份副本的正確改寫：%s"},
    {"cli_recordTitle", "變更記錄：修正"},
    {"cli_recordSubtitle",
     "Halvoran LIS Fontmend 的一次「修正」對 PC LIS 報表模板所做的變更，以及其目前的狀態。"},
    {"cli_recordPc", "電腦"},
    {"cli_recordFolder", "PC LIS 資料夾"},
    {"cli_recordRealFolder", "實際路徑"},
    {"cli_recordBackupFolder", "備份資料夾"},
    {"cli_recordRun", "「修正」執行"},
    {"cli_recordRunFinished", "於 %s 完成，Fontmend %s"},
    {"cli_recordRunUnfinished", "未完成（被中斷，或失敗後未能全部放回）：有其日誌，沒有 manifest.json"},
    {"cli_recordCore", "記錄的核心指紋"},
    {"cli_recordCoreNow", "目前的核心檔案"},
    {"cli_recordCoreSame", "與記錄相同"},
    {"cli_recordCoreOther", "核心檔案不同（%s）：此次執行後 PC LIS 已更新"},
    {"cli_recordCoreUnknown", "無法讀取：%s"},
    {"cli_recordMade", "本記錄"},
    {"cli_recordMadeValue", "%s 由 %s 建立，Fontmend %s"},
    {"cli_recordTemplates", "模板"},
    {"cli_recordName", "模板"},
    {"cli_recordDigests", "SHA-256 檢查碼"},
    {"cli_recordOriginal", "原始"},
    {"cli_recordPatched", "改寫後"},
    {"cli_recordCurrent", "目前"},
    {"cli_recordState", "目前狀態"},
    {"cli_recordReplaced", "已取代"},
    {"cli_recordLeftAlone", "保持不變"},
    {"cli_recordStateRewritten", "已改寫"},
    {"cli_recordStateOriginal", "已恢復原始"},
    {"cli_recordStateChanged", "之後已被變更"},
    {"cli_recordStateMissing", "不存在"},
    {"cli_recordStateUnreadable", "無法讀取：%s"},
    {"cli_recordSwapped", "已換入：為改寫後內容"},
    {"cli_recordUndone", "原始：已復原，或從未換入"},
    {"cli_recordProven", "已證實：為備份副本的正確改寫"},
    {"cli_recordNotProvenShort", "未能證實：%s"},
    {"cli_recordCopyDamaged", "備份副本不存在或已不是原始檔案"},
    {"cli_recordSamples", "取代：每個已變更項目的前幾處"},
    {"cli_recordNoSamples", "未取代任何參照"},
    {"cli_recordTotals", "合計"},
    {"cli_recordTotalTemplates",
     "模板：%d 個（已改寫 %d，已證實 %d；已恢復原始 %d；之後已被變更 %d；不存在或無法讀取 %d）"},
    {"cli_recordTotalReplaced", "已取代的參照：%d 處；保持不變（其他大小寫）：%d 處"},
    {"cli_recordRestore", "還原"},
    {"cli_recordRestoreYes", "「還原」目前可以使用此備份。"},
    {"cli_recordRestoreNo", "「還原」目前無法使用此備份。"},
    {"cli_recordVerdict", "fontmend backups 的判斷：%s"},
    {"cli_recordUndo", "如何復原"},
    {"cli_recordUndoText",
     "先在所有使用此資料夾的電腦上關閉 PC LIS，然後在 Halvoran LIS Fontmend 視窗中選擇此 PC LIS "
     "資料夾並按一下「還原」，或執行："},
    {"cli_recordReview", "審核"},
    {"cli_recordReviewText", "已審核：此變更已記錄，且已檢查變更後模板的列印結果。"},
    {"cli_recordReviewer", "審核人（姓名）"},
    {"cli_recordSignature", "簽名"},
    {"cli_recordDate", "日期"},
    {"restoreStateChanged",
     "「還原」執行期間資料夾發生了變化：復原未完成的「修正」時的結果與計畫不符。未做其他任何修改。請再次執行"
     "「還原」。"},
    {"restoreWhy_undoPending", "必須先復原一次未完成的「修正」，而現在無法復原（見上文）。"},
    {"restoreWhy_noBackup", "此資料夾從未完成過「修正」：沒有可用於還原的備份。"},
    {"restoreWhy_otherCore",
     "所有備份都是為其他版本的 PC LIS 核心檔案建立的（最新的：%s）：PC LIS "
     "此後已更新，其模板不能被舊版模板覆蓋。"},
    {"restoreWhy_restored", "原始模板已在原位（備份 %s）：沒有需要還原的內容。"},
    {"restoreWhy_templateChanged",
     "模板 %s 在備份 %s 建立之後已被更改（或被其他版本取代），因此該備份的模板一個也不會放回。"},
    {"restoreWhy_templateMissing", "模板 %s 已不存在；備份 %s 要求它改寫過的每個模板都在原位。"},
    {"restoreWhy_templateUnreadable",
     "現在無法讀取模板 %s（備份 %s）：%s。請關閉佔用它的程式（PC LIS、防毒軟體、備份程式）後再試一次。"},
    {"restoreWhy_copy", "備份副本 %s 已遺失、損毀或無法讀取，因此無法使用備份 %s。"},
    {"restoreWhy_manifest", "最新備份 %s 的 manifest.json 無法作為清單讀取。"},
    {"restoreWhy_leftBehind", "模板 %s 仍為備份 %s 那次「修正」改寫後的內容，而該備份無法使用。"},
    {"restoreBeyondRepair", "以下備份檔案的損毀超出其復原資料所能修復的範圍：%s。"},
    {"cli_restoreReason", "原因：%s"},
    {"cli_restoreRefuses", "「還原」會被拒絕：%s"},
    {"cli_backupFolder", "備份資料夾：%s"},
    {"cli_applyFailedBack",
     "「修正」在 %s 處失敗並已停止。它改寫過的每個模板（%d 個）都已放回：資料夾與執行前相同。其備份資料夾 %s "
     "只保存已重新在原位的模板的副本，可以刪除。"},
    {"cli_applyFailedNothing", "「修正」在取代任何模板之前失敗並已停止：資料夾中的模板維持原樣。"},
    {"cli_applyFailedNotBack",
     "「修正」在 %s "
     "處失敗並已停止。以下模板仍為其改寫後的內容，現在無法放回：%"
     "s。「還原」或下一次「修正」會先將它們放回；如仍失敗，請參閱上面的訊息。"},
    {"cli_rolledBack", "一次失敗並已放回所有模板的「修正」：其副本與原位的模板相同；此資料夾可以刪除"},
    {"verdict_usable", "可用"},
    {"verdict_noManifest", "無清單"},
    {"verdict_unusableManifest", "清單無法讀取"},
    {"verdict_otherCoreFiles", "其他核心檔案"},
    {"verdict_notBackupName", "不是備份資料夾名稱"},
    {"verdict_notPlainName", "不是單純的檔案名稱"},
    {"verdict_templateChanged", "模板已更改"},
    {"verdict_templateMissing", "模板不存在"},
    {"verdict_templateUnreadable", "模板無法讀取"},
    {"verdict_restored", "原始模板已在原位"},
    {"verdict_copyMissing", "副本遺失"},
    {"verdict_copyDamaged", "副本損毀"},
    {"verdict_copyUnreadable", "副本無法讀取"},
    {"verdict_olderCopyUnusable", "較早備份的副本無法使用"},
    {"verdict_unfinished", "未完成"},
    {"verdict_chained", "經由較新的備份到達"},
    {"verdict_running", "正在寫入"},
    {"verdict_rolledBack", "已放回"},
    {"applyStateChanged",
     "「修正」執行期間資料夾發生了變化：復原未完成的「修正」時的結果與計畫不符。沒有改寫任何模板。請再次執行"
     "「修正」。"},
    {"noNeedLeftAlone",
     "已沒有修正會取代的參照：報表模板中的 %d 個參照都是其他大小寫形式（例如 "
     "CALIBRI），修正會維持原樣。未寫入任何內容，也未建立備份。\r\n\r\nLIS.exe、核心 DLL "
     "與檢驗資料均未修改。"},
    {"noNeedAfterUndo",
     "已先復原未完成的「修正」（%"
     "s）。復原後，沒有模板含有修正會取代的參照：未再寫入其他內容，也未建立備份。\r\n\r\nLIS.exe、核心 DLL "
     "與檢驗資料均未修改。"},
    {"noNeedUtf16",
     "已沒有修正會取代的參照：報表模板中有 %d 個參照位於以 UTF-16 編寫的 XML "
     "項目中，修正不會改寫這些項目；另有 %d 個參照是其他大小寫形式（例如 "
     "CALIBRI），修正會維持原樣。未寫入任何內容，也未建立備份。\r\n\r\nLIS.exe、核心 DLL "
     "與檢驗資料均未修改。"},
    {"cli_onlyForApply", "%s 僅用於 apply 命令"},
    {"cli_onlyForBackups", "%s 僅用於 backups 命令"},
    {"cli_verifyFixed",
     "修正已到位：已檢查 %d 個報表模板，沒有任何模板含有修正會取代的參照，每個已改寫的模板都已證實。"},
    {"cli_verifyNotFixed", "修正未到位："},
    {"verify_notLis", "不是 PC LIS 資料夾：%s"},
    {"verify_noTemplate", "模板資料夾中沒有報表模板"},
    {"verify_unreadable", "無法讀取 %s：%s"},
    {"verify_references", "%s 含有 %d 個修正會取代的參照"},
    {"verify_utf16", "%s 含有 %d 個位於以 UTF-16 編寫的 XML 項目（%s）中的參照，修正無法改寫這些參照"},
    {"verify_notProven", "%s 未能證實是其原始模板的正確改寫：%s"},
    {"verify_unfinished", "一次未完成的「修正」正等待復原（%s）"},
    {"verify_running", "此資料夾目前正在執行「修正」或「還原」：請在其結束後再檢查"},
    {"verify_core", "無法讀取 PC LIS 核心檔案：%s"},
    {"cli_recordUndoNot", "依目前的狀況執行「還原」，不會復原這次執行：%s"},
    {"cli_recordUndoOther", "它會放回另一個備份的副本（%s）"},
    {"cli_recordUndoCore", "無法讀取 PC LIS 核心檔案（%s）"},
    {"cli_recordUndoAdvice", "「fontmend backups」會列出每個備份及其原因。"},
    {"cli_recordNoTextChanged",
     "沒有文字被更改：該模板不含改寫會取代的參照；其壓縮項目被重新寫入，因此檢查碼不同。"},
    {"cli_recordId", "記錄編號"},
    {"cli_recordIdentity", "變更記錄 %s · 電腦 %s · 資料夾 %s"},
    {"cli_recordPageOf", "第 %s 頁，共 %s 頁"},
    {"cli_recordRunsInForce", "生效中的「修正」執行"},
    {"cli_recordRunsInForceNote",
     "每次執行都改寫了上一次執行留下的模板；以下依廠商原始模板記錄各模板，最新的執行在前："},
    {"cli_recordNoChange", "沒有生效中的變更：「還原」已從備份 %s 放回模板。"},
};
// The placeholders of a text, in order: "%s", "%v" or "%d" as 's', 'v', 'd';
// any other '%' gives '?'.
constexpr std::array<char, 8> placeholders(std::string_view text) {
  // The braces set all eight slots to '\0', so unused slots have a known value and two results can
  // be compared as whole arrays. "%s: %v" gives 's', 'v' and six zeros, which differs from the
  // result for "%s" alone in the second slot. That is how a missing or an extra placeholder shows
  // up without a separate count.
  std::array<char, 8> found{};
  // Counts the slots filled so far and is the index of the next free one. It moves once for each
  // recorded '%', so the order in the array is the order in the text, and the bound check below
  // keeps it from passing eight.
  std::size_t n = 0;
  // The walk goes byte by byte although the texts are UTF-8. That works because each byte of a
  // multi-byte UTF-8 sequence is 0x80 or higher, so a byte equal to '%' (0x25) is a real percent
  // sign and not part of a Chinese character.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Other bytes say nothing about the placeholders, so two translations of quite different
    // wording and length still give equal arrays when their percent marks agree.
    if (text[i] != '%') continue;
    // The length test comes before the read, since a '%' may be the last byte of the text. In that
    // case kind becomes '\0', which is none of the accepted letters, so the lone '%' is recorded
    // as '?' and the text is refused by wellFormed().
    const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
    // These are the same three letters that fillValues() replaces, and the two lists must be
    // changed together. A letter accepted here but not there would pass the build and then appear
    // unreplaced in the finished message; one accepted there but not here would stop the build as
    // soon as a text used it.
    const bool known = kind == 's' || kind == 'v' || kind == 'd';
    // The bound keeps the write inside the array: marks after the eighth are not recorded and so
    // take no part in the comparison. cli_recordTotalTemplates, with six '%d', fits. A text that
    // needs more than eight values needs a larger array here first, in the return type as well.
    // Any mark that is not a known placeholder takes a slot as '?', so "%%" or "% " is noticed and
    // not passed over.
    if (n < found.size()) found[n++] = known ? kind : '?';
    // Steps over the character after '%', so that a pair counts once. "%%" is one '?' and the
    // second '%' does not start a pair of its own. For a '%' at the very end this moves i to
    // size() and the loop then moves it one further, which still ends the loop.
    ++i;
  }
  // For undoIncomplete, which has "%v", "(%v)" and "Still rewritten: %s" in this order, the result
  // is 'v', 'v', 's' and five zeros. A translation that put the list of templates before the
  // second error would give 'v', 's', 'v' and be refused.
  return found;
}

// The code point of the UTF-8 sequence that starts at text[pos].
constexpr char32_t codePointAt(std::string_view text, std::size_t pos) {
  // The cast to unsigned char has to come first. Where char is signed, a byte such as 0xE3 is a
  // negative number, and widening it directly to char32_t would give a huge value: the range tests
  // on the lead byte would pick the wrong length and the shifts would work on stray high bits.
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  // Precondition: pos is inside the text and at the first byte of a character. hasSpaceAtAnEdge()
  // sees to both, by refusing an empty text and by stepping back to a lead byte. A continuation
  // byte given here would be taken for the lead of a two-byte sequence.
  const char32_t lead = byte(pos);
  // In UTF-8 the lead byte tells the length: below 0x80 a single ASCII byte, below 0xE0 two bytes,
  // below 0xF0 three, else four. The tests run from low to high, so each one needs only its upper
  // limit. 0xC2, which starts the no-break space U+00A0, gives 2, and 0xE3, which starts the
  // ideographic space U+3000, gives 3.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text would make the loop below read beyond the view. The
  // lead byte itself is returned instead, so the function has an answer for such input too. A
  // sequence that ends exactly at the end of the text has pos + length equal to size() and is
  // decoded as usual.
  if (pos + length > text.size()) return lead;
  // The shifted mask removes the length marker and leaves the payload bits of the lead byte: 0x1F
  // for two bytes, 0x0F for three and 0x07 for four. A single byte must skip the mask, since 0x7F
  // >> 1 is 0x3F and would turn 'A' (0x41) into 0x01.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  // Each following byte adds its low six bits; the shift binds tighter than '|', so the old bits
  // move up before the new ones go in. For U+3000, stored as E3 80 80, the lead leaves 3, the
  // first step gives 0xC0 and the second 0x3000. The marker bits of the following bytes are masked
  // off without being checked.
  for (std::size_t i = 1; i < length; ++i) cp = cp << 6 | (byte(pos + i) & 0x3F);
  // The result is a plain number and not a verdict on the encoding: overlong or otherwise
  // malformed sequences are not reported. That is enough for its use here, where the value goes
  // straight to isWhiteSpace().
  return cp;
}

// Whether a text starts or ends with a character of the Unicode White_Space
// property: what trimSpace would take away.
constexpr bool hasSpaceAtAnEdge(std::string_view text) {
  // An empty text has no edge, and the guard must stand before the next line: size() - 1 on an
  // empty view would wrap round to the largest size_t and the index would lie far outside the
  // text. Emptiness itself is refused separately in wellFormed().
  if (text.empty()) return false;
  // Starts at the last byte and steps back over continuation bytes, which have the bit form
  // 10xxxxxx, until it reaches the byte that starts the last character. For a text that ends in
  // "。" (E3 80 82) it goes from 82 over 80 to E3. The test last > 0 stops the walk at the first
  // byte, so the index cannot wrap below zero.
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  // Whole characters are tested and not bytes, because a space may be longer than one byte: U+00A0
  // is two bytes and U+3000 three, and no single byte of them is a space. In a text of one
  // character, such as "否", both calls look at the same character. Spaces and line breaks inside a
  // text are left alone, so a gap that belongs next to an inserted value is written between the
  // two, as in "%s Its backup folder".
  return isWhiteSpace(codePointAt(text, 0)) || isWhiteSpace(codePointAt(text, last));
}

// Checks one language table at compile time and stops at the first entry that breaks a rule. The
// table is taken as a reference to an array, so N is its real number of entries and a forgotten or
// an extra line changes it. Because the calls stand in static_assert, an index outside any of the
// arrays during the check is a compile error too and not a silent read.
template <std::size_t N>
constexpr bool wellFormed(const Entry (&texts)[N]) {
  // The count has to be settled before the loop. A longer table would index kKeys beyond its end,
  // and a shorter one whose entries all match would otherwise pass although its last texts are
  // missing.
  if (N != kKeys.size()) return false;
  // One index runs through the table under test, kKeys and kEnglishTexts together. The whole check
  // rests on the three having the same order, which is why two entries may not be exchanged even
  // though find() searches by key and would still find them.
  for (std::size_t i = 0; i < N; ++i) {
    // The view covers the complete text after the compiler has joined the adjacent literals, so
    // the tests below see the message as it is later handed out and not the pieces it is written
    // in.
    const std::string_view text = texts[i].text;
    // Together with the equal count, a match at every index shows that no key is missing, misspelt
    // or out of place; a line pasted twice shifts the keys behind it or replaces one of them, and
    // fails here. An empty text is refused because lookup() answers with an empty view when it
    // finds nothing, and the two could not be told apart.
    if (texts[i].key != kKeys[i] || text.empty()) return false;
    // Tests the first and the last character of the text, so a stray blank, a full-width space or
    // a line break left at the end of a literal stops the build. A text that is joined to
    // something else must therefore get its separator from the code that joins them: "(%d left
    // alone)" cannot bring its own leading space.
    if (hasSpaceAtAnEdge(text)) return false;
    // Values go in by position, so the sequence must equal the English one in number, order and
    // letter. The letter counts as well: '%v' in place of '%s' is refused, although fillValues()
    // treats both alike. Two placeholders of the same letter look the same here, so in a text such
    // as copyDigest, with two '%s', the translator has to keep the recorded digest before the
    // actual one. For the English table this compares each text with itself.
    if (placeholders(text) != placeholders(kEnglishTexts[i].text)) return false;
    // The comparison above accepts a '?' that stands in both texts, so a stray percent sign copied
    // into each translation would pass it; this loop refuses it. For the English table it is the
    // one real test of the placeholders. The zeros of unused slots go through. A literal percent
    // sign can therefore not be written in any text: "100% done" has '%' followed by a blank and
    // fails.
    for (const char kind : placeholders(text))
      if (kind == '?') return false;
  }
  // Reached when every entry has passed. From then on index i means the same message in each
  // checked table, with the same values in the same order, so one list of arguments serves
  // whichever language is chosen.
  return true;
}

// This table carries more weight than the others: it is the model their placeholders are compared
// with, and it is the table lookup() falls back to. A failure stops the build. The message names
// the language and the kinds of fault but not the entry, so after a change the entries last
// touched are the place to look.
static_assert(wellFormed(kEnglishTexts),
              "English: keys, order, empty text, white space at an edge or placeholders");
// Stops the build when a text was added, moved or reworded in one table and not here in the same
// way. The English fallback at run time would hide such a gap as one foreign sentence in the
// window; this assertion brings it up while compiling. The wording itself is outside what it can
// judge.
static_assert(wellFormed(kSimplifiedChineseTexts),
              "zh-CN: keys, order, empty text, white space at an edge or placeholders");
// Each table needs its own assertion, since wellFormed() looks at one table and the English model.
// A table for a further language would be compiled and used without any check until a line like
// this is added for it.
static_assert(wellFormed(kTraditionalChineseTexts),
              "zh-TW: keys, order, empty text, white space at an edge or placeholders");

// Ties each language code to its table. The codes are compared exactly, and lookup() asks for "en"
// by name as its fallback, so that row must keep its code. The arrays live as long as the program,
// so the texts handed out from here stay valid without being copied. A new language needs a row
// here, a table and an assertion above; it must also become one that the choice of language can
// give.
constexpr LanguageTable kCatalogue[] = {
    {"en", kEnglishTexts},
    {"zh-CN", kSimplifiedChineseTexts},
    {"zh-TW", kTraditionalChineseTexts},
};

// Returns a pointer and not a text, so that "no such key" (null) differs from a key whose text is
// empty; lookup() decides on its fallback by that difference. The pointer leads into the entry
// itself and lasts as long as the array behind the span. The search is a plain walk from the first
// entry, so the order of the keys does not matter to it.
const std::string_view* find(std::span<const Entry> entries, std::string_view key) {
  // The loop variable must stay a reference: with a copy, &entry.text would be the address of a
  // local that is gone after the return. Should a key stand twice in a table from elsewhere, the
  // first entry wins.
  for (const Entry& entry : entries)
    if (entry.key == key) return &entry.text;
  // Also the answer for an empty span, which entriesOf() gives for an unknown language. The caller
  // thus needs one test for both cases, an unknown language and an unknown key.
  return nullptr;
}

// Finds the table for a language code by exact comparison: "zh-cn" or "zh" matches no row, and
// there is no step from a regional code to a related one. The span returned looks at the table's
// own entries and owns nothing, so it must not outlive them.
std::span<const Entry> entriesOf(std::span<const LanguageTable> tables, std::string_view lang) {
  // The first row with the code is taken. With kCatalogue that is at most three comparisons of
  // short strings before the longer search through the keys begins.
  for (const LanguageTable& table : tables)
    if (table.lang == lang) return table.entries;
  // An unknown language is no error here. The empty span makes find() return null, and lookup()
  // then goes on to the English table, so a wrong code leads to English text and not to a failure.
  return {};
}

}  // namespace

// Gives a read-only view of all the languages, in the order en, zh-CN, zh-TW. The array has static
// storage, so the span may be kept, and it has the type that lookup() takes, so it can be passed
// there as it is.
std::span<const LanguageTable> catalogue() { return kCatalogue; }

// Looks a text up in the tables it is given, which need not be kCatalogue: the fallback can so be
// followed with small tables that have gaps. First the language asked for is tried, then "en",
// then nothing. With kCatalogue, the language "fr" and the key "browse", the first search has no
// table and the second gives "Browse". The view returned points at the text in the tables and is
// valid as long as that text is.
std::string_view lookup(std::span<const LanguageTable> tables, std::string_view lang, std::string_view key) {
  // The test is for a null pointer and not for an empty text, so an entry that is present but
  // empty would be returned as it is and would not lead to English. The text may still hold
  // placeholders; nothing is filled in here.
  if (const std::string_view* text = find(entriesOf(tables, lang), key)) return *text;
  // The fallback works per key: one missing translation gives one English text while the others
  // stay in the chosen language. When the language asked for is already "en", this repeats the
  // same search with the same result.
  if (const std::string_view* text = find(entriesOf(tables, "en"), key)) return *text;
  // Neither table has the key, or the tables have no "en" row. The caller gets an empty view and
  // no exception. As wellFormed() refuses empty texts, an empty answer out of kCatalogue means
  // that the key was not found.
  return {};
}

// Asks for the current language at each call and keeps nothing. A text fetched before the language
// changes stays in the old one, so whatever is already on display has to be fetched again after a
// change.
std::string_view tr(Key key) { return tr(key, currentLang()); }

// Turns the key into its name and searches the built-in tables for it, in the language given and
// without regard to the current one. The view points at a string constant, so it may be stored.
// Where the text has placeholders, it has to go through fill() before anyone reads it.
std::string_view tr(Key key, std::string_view lang) { return lookup(kCatalogue, lang, nameOf(key)); }

// A message used as an argument of another text is turned into words here, when the argument is
// made, and not later in render(). The argument so keeps the finished text and needs the Message
// no longer. This is how a '%v' such as the one in "Failed to read template %s: %v" gets a
// complete sentence of its own.
FillArg::FillArg(const Message& message) : value_(say(message)) {}

// Turns whichever kind of value the argument holds into a string of its own, leaving the argument
// unchanged. get_if() returns null when another kind is held, so the kinds are tried one after the
// other, and what is neither form of text is taken as the number.
std::string FillArg::render() const {
  // The view does not own its characters, so they are copied now, while the caller's text is still
  // there. After this the result no longer depends on the source, which therefore has to live only
  // until fill() has returned.
  if (const auto* text = std::get_if<std::string_view>(&value_)) return std::string(*text);
  // Text that the argument owns is returned as a copy and not moved out: render() is const, and
  // fill() reaches its arguments through a const initializer_list. Rendering twice gives the same
  // string.
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  // What remains is the number, written in plain decimal with a minus sign where needed and
  // without grouping: 1048576 becomes "1048576" in each language. Should value_ ever get a further
  // kind, it needs a branch above, since std::get throws std::bad_variant_access when it does not
  // find the kind it asks for.
  return std::to_string(std::get<std::int64_t>(value_));
}

// Puts the values into the text in one pass from left to right, the first value at the first
// placeholder and so on. Unlike printf it does not trust the letters to describe the arguments:
// each value is already a string, so a wrong letter or count cannot read foreign memory. With
// "entry %d (%s) is missing" and the values "3" and "a.xml" the result is "entry 3 (a.xml) is
// missing".
std::string fillValues(std::string_view text, std::span<const std::string> values) {
  // The result is built apart from the text, and the loop reads the text alone. A value that
  // itself contains "%s", such as a file named "a%s.tpf", is therefore copied as it is and cannot
  // take up the next value.
  std::string out;
  // The length of the text is a first estimate, since most of the output is usually the text
  // itself. Values longer than their two-character placeholders make the string grow past it,
  // which costs at most some reallocation and does not change the result.
  out.reserve(text.size());
  // Index of the next unused value. It moves when a value is put in, so each placeholder takes a
  // new one: a value that is to appear twice in a sentence must be passed twice, and a text has no
  // means to pick a value by number.
  std::size_t next = 0;
  // Runs over bytes, as placeholders() does, and may do so for the same reason: no byte of a
  // multi-byte UTF-8 character can equal '%'. The index also moves inside the body when a pair is
  // replaced.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound is tested before text[i + 1] is read, so a '%' as the last byte counts as ordinary
    // text. The three letters mean the same here: none of them chooses a format, and "%d" accepts
    // a word as readily as a number. The set must agree with the one in placeholders(), which
    // checks the tables for it.
    const bool placeholder = text[i] == '%' && i + 1 < text.size() &&
                             (text[i + 1] == 's' || text[i + 1] == 'v' || text[i + 1] == 'd');
    // With the values used up, a placeholder is treated like other text and stays visible: "%s:
    // %v" with the single value "A.tpf" gives "A.tpf: %v". The test also keeps next from indexing
    // beyond the end of values, which is what makes a short list harmless to memory.
    if (placeholder && next < values.size()) {
      // The value goes in unchanged, without quoting or escaping. Whoever puts the finished text
      // into another format, such as HTML or JSON, has to escape it there, names of files and
      // folders included.
      out += values[next++];
      // Skips the letter of the pair; the loop's own step has dealt with the '%'. Without this the
      // letter would be copied after the value, and "Templates: %d" with "3" would come out as
      // "Templates: 3d".
      ++i;
    } else {
      // Copies one byte. The bytes of a Chinese character follow each other through this branch in
      // their order, so it arrives whole. There is no escape for a percent sign: "%%" comes out as
      // two, and in "%%s" the second '%' still starts a placeholder. The built-in tables cannot
      // contain either form, as wellFormed() refuses them; texts from elsewhere can.
      out += text[i];
    }
  }
  // Values that found no placeholder are left out without a word, and a text without placeholders
  // comes back unchanged. Neither case is reported, so the number of arguments at a call has to be
  // compared by hand with the text of its key; the compile-time checks compare the tables with
  // each other but not with the calls.
  return out;
}

// Takes arguments of mixed kinds (text, a number, a Message) in one braced list, makes strings of
// them and leaves the replacing to fillValues(). The order of the list is the order of the
// placeholders in the English text, which the checked tables share. The list and any temporaries
// in it last until the call has ended, and the result owns all its characters, so nothing passed
// in has to be kept.
std::string fill(std::string_view text, std::initializer_list<FillArg> args) {
  // The rendered strings need an owner while fillValues() runs, since that function takes a span,
  // which only looks at them. This vector is that owner and goes away after the result has been
  // built.
  std::vector<std::string> values;
  // The number of arguments is known, so the storage is taken once and the strings are not moved
  // while the vector fills. An empty list is allowed and leads to a copy of the text with its
  // placeholders untouched.
  values.reserve(args.size());
  // Rendering keeps the order of the list, so argument k becomes value k and meets placeholder k.
  // Each argument is rendered once, whether or not the text has a placeholder for it.
  for (const FillArg& arg : args) values.push_back(arg.render());
  // The vector converts to a span over its strings, so they are not copied again. For "Fonts:
  // Calibri %s, Arial %s" with the arguments "present" and "missing", the values arrive as two
  // strings and the result reads "Fonts: Calibri present, Arial missing".
  return fillValues(text, values);
}

}  // namespace fm::i18n
