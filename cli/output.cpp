/*
 * Turns results into what a person or a script reads: translated phrases, JSON values and whole
 * documents, written to the two standard streams. Reports pass through outVerbatim, which
 * remembers the first failed write for the whole process; finish looks at that memory and turns a
 * status of 0 into 1. A command must therefore have written its whole report before its status
 * reaches finish. Progress and plain-text errors go to standard error, while with --json an error
 * is itself the document on standard output.
 */
#include "cli/output.h"

#include <optional>

#include "cli/commands.h"
#include "engine/backup/manifest.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/syserror.h"
#include "platform/text.h"
#include "platform/virtualization.h"
#include "words/outcome_text.h"

namespace fm::cli {

namespace {

// The first failure to write the report: the command's outcome is then
// unknown to whoever reads it.
std::optional<Error>& lostReport() {
  // A static inside the function is created on first use and then shared by outVerbatim, which
  // sets it, and finish, which reads it. Nothing resets it, so one lost write marks the whole run.
  static std::optional<Error> lost;
  return lost;
}

}  // namespace

void outVerbatim(std::string_view text) {
  Status written = writeText(Stream::kOut, text);
  // Keeps the first error, as later ones may merely follow from it. Writing is not stopped: the
  // next call tries again, but its success does not clear the loss.
  if (!written && !lostReport()) lostReport() = written.error();
}

void out(std::string_view text) { outVerbatim(text); }

// Standard error is the last place a failure can be told: a failure to
// write there cannot be told anywhere.
void err(std::string_view text) { (void)writeText(Stream::kErr, text); }

void writeReport(std::string_view text) { out(text); }

int finish(int status) {
  // A status of 1 or 2 already tells of a failure and keeps its meaning, so a lost report changes
  // the status of a successful command alone.
  if (status != 0 || !lostReport()) return status;
  err(i18n::fill(i18n::tr(i18n::Key::cli_outputLost), {*lostReport()}) + "\n");
  return 1;
}

// The replace handler puts a substitute character where a string is not valid UTF-8; the library's
// default would throw instead, and one odd file name would cost the whole document.
void outJson(const Json& document) {
  // ASCII only (other characters as \u escapes): PowerShell and other
  // readers then take the document right whatever code page they decode
  // a program's output with.
  outVerbatim(document.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
}

// Decided once, at construction: where standard error is redirected, show and clear do nothing and
// the log stays free of carriage returns and half lines.
ProgressLine::ProgressLine() : enabled_(isTerminal(Stream::kErr)) {}

ProgressLine::~ProgressLine() { clear(); }

// Each call overwrites the line before it, and blanks cover what a longer one left behind. After
// 20 bytes, a line of 14 gets 6 blanks and shown_ becomes 14, not 20, because the tail is blank
// already. Lengths count bytes, not columns.
void ProgressLine::show(std::size_t index, std::size_t count, std::string_view name) {
  if (!enabled_) return;
  std::string line = "[" + std::to_string(index) + "/" + std::to_string(count) + "] " + std::string(name);
  const std::size_t length = line.size();
  if (length < shown_) line.append(shown_ - length, ' ');
  err("\r" + line);
  shown_ = length;
}

// Blanking shown_ bytes is enough, as show has already blanked anything beyond them. The last
// carriage return puts the next text at the start of the line. A second call writes nothing, so an
// explicit clear and the destructor do not clash.
void ProgressLine::clear() {
  if (!enabled_ || shown_ == 0) return;
  err("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

// The callback holds a bare pointer to this object and must not be called after it is gone.
engine::Progress ProgressLine::callback() {
  return [this](std::size_t i, std::size_t n, std::string_view name) { show(i, n, name); };
}

std::string outcomeKey(const Error& error) { return std::string(codeOf(error.kind())); }

// Finer than outcomeKey, which gives every system error the one code of its kind. Here a system
// error is split by its operating system code, so a script can tell a held file from a denied one.
std::string errorCode(const Error& error) {
  if (error.kind() != Kind::kSystem) return std::string(codeOf(error.kind()));
  // Tested before the lookups below, since 0 names no system failure that they could sort.
  if (error.code() == 0) return "error";
  if (isNotFoundCode(error.code())) return "file_not_found";
  switch (fileTrouble(error.code())) {
    case FileTrouble::kHeld:
      return "file_held";
    case FileTrouble::kDenied:
      return "file_denied";
    case FileTrouble::kOther:
      break;
  }
  return "file_error";
}

// Returns 1 in either form, so a command can end with "return fail(...)".
int fail(const Options& options, const Error& error) {
  if (options.json) {
    outJson(Json{{"folder", options.folder},
                 {"outcome", outcomeKey(error)},
                 {"error_code", errorCode(error)},
                 {"error", i18n::say(error)}});
  } else {
    err(i18n::say(error) + "\n");
  }
  return 1;
}

std::string text(i18n::Key key) { return std::string(i18n::tr(key)); }

std::string virtNoteLine() {
  return fileVirtualizationOn() ? std::string(i18n::tr(i18n::Key::virtNote)) + "\n" : "";
}

// The language is a parameter, so the wording does not depend on the current one. A new
// VerdictKind needs a case of its own here: without it the starting key would stand and the backup
// would read as usable.
std::string verdictText(engine::VerdictKind kind, std::string_view lang) {
  using engine::VerdictKind;
  i18n::Key key = i18n::Key::verdict_usable;
  switch (kind) {
    case VerdictKind::kUsable:
      key = i18n::Key::verdict_usable;
      break;
    case VerdictKind::kNoManifest:
      key = i18n::Key::verdict_noManifest;
      break;
    case VerdictKind::kUnusableManifest:
      key = i18n::Key::verdict_unusableManifest;
      break;
    case VerdictKind::kOtherCoreFiles:
      key = i18n::Key::verdict_otherCoreFiles;
      break;
    case VerdictKind::kNotBackupName:
      key = i18n::Key::verdict_notBackupName;
      break;
    case VerdictKind::kNotPlainName:
      key = i18n::Key::verdict_notPlainName;
      break;
    case VerdictKind::kTemplateChanged:
      key = i18n::Key::verdict_templateChanged;
      break;
    case VerdictKind::kTemplateMissing:
      key = i18n::Key::verdict_templateMissing;
      break;
    case VerdictKind::kTemplateUnreadable:
      key = i18n::Key::verdict_templateUnreadable;
      break;
    case VerdictKind::kRestored:
      key = i18n::Key::verdict_restored;
      break;
    case VerdictKind::kCopyMissing:
      key = i18n::Key::verdict_copyMissing;
      break;
    case VerdictKind::kCopyDamaged:
      key = i18n::Key::verdict_copyDamaged;
      break;
    case VerdictKind::kCopyUnreadable:
      key = i18n::Key::verdict_copyUnreadable;
      break;
    case VerdictKind::kOlderCopyUnusable:
      key = i18n::Key::verdict_olderCopyUnusable;
      break;
    case VerdictKind::kUnfinished:
      key = i18n::Key::verdict_unfinished;
      break;
    case VerdictKind::kChained:
      key = i18n::Key::verdict_chained;
      break;
    case VerdictKind::kRunning:
      key = i18n::Key::verdict_running;
      break;
    case VerdictKind::kRolledBack:
      key = i18n::Key::verdict_rolledBack;
      break;
  }
  return std::string(i18n::tr(key, lang));
}

// Gives an empty text for the states that need no word, which runBackups takes as a sign to leave
// the part out.
std::string recoveryText(const engine::JudgedBackup& backup, std::string_view lang) {
  const auto filled = [&](i18n::Key key) {
    return i18n::fill(i18n::tr(key, lang), {joinNames(backup.damaged)});
  };
  switch (backup.recovery) {
    case engine::RecoveryState::kMendable:
      return filled(i18n::Key::cli_recoveryMendable);
    case engine::RecoveryState::kLost:
      return filled(i18n::Key::cli_recoveryLost);
    default:
      return "";
  }
}

// One detail is chosen, by the order of the tests: a rollback, an unusable older copy, a cause,
// files still rewritten, copies not verified. A backup with both a cause and stillRewritten of 3
// is told by its cause, without the count.
std::string backupDetail(const engine::JudgedBackup& backup, std::string_view lang) {
  if (backup.verdict.kind == engine::VerdictKind::kRolledBack) {
    return std::string(i18n::tr(i18n::Key::cli_rolledBack, lang));
  }
  if (backup.verdict.kind == engine::VerdictKind::kOlderCopyUnusable) {
    using engine::CopyState;
    // The state of the older copy is turned into the matching verdict so that verdictText can
    // supply the words. Whatever is neither missing nor damaged counts as unreadable.
    const engine::VerdictKind copy =
        backup.verdict.throughCopy == CopyState::kMissing   ? engine::VerdictKind::kCopyMissing
        : backup.verdict.throughCopy == CopyState::kDamaged ? engine::VerdictKind::kCopyDamaged
                                                            : engine::VerdictKind::kCopyUnreadable;
    std::string why = verdictText(copy, lang);
    if (!backup.verdict.cause.empty()) why += ": " + i18n::say(backup.verdict.cause, lang);
    return i18n::fill(i18n::tr(i18n::Key::cli_olderCopyUnusable, lang),
                      {nativePathText(backup.verdict.through), backup.verdict.detail, why});
  }
  if (!backup.verdict.cause.empty())
    return backup.verdict.detail + ": " + i18n::say(backup.verdict.cause, lang);
  // Zero passes this test and is told as a count; a negative value means that there is none to
  // tell.
  if (backup.stillRewritten >= 0) {
    return i18n::fill(i18n::tr(i18n::Key::cli_unfinished, lang), {backup.stillRewritten});
  }
  // The detail may itself be empty here, and the caller then leaves out the colon. With unverified
  // copies their names take its place.
  if (backup.verdict.unverified.empty()) return backup.verdict.detail;
  return i18n::fill(i18n::tr(i18n::Key::cli_copiesNotVerified, lang), {joinNames(backup.verdict.unverified)});
}

// No path becomes null, so a script can tell it from a real one without comparing against an empty
// string.
Json shownPath(const std::string& path) { return path.empty() ? Json(nullptr) : Json(nativePathText(path)); }

Json orNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

int reportHelp(const Options& options) {
  if (options.json) {
    Json commands = Json::array();
    // Read from the table the parser uses, so a command added there appears here as well.
    for (const Command& command : commandTable()) commands.push_back(command.name);
    outJson(Json{{"program", "fontmend"},
                 {"version", engine::kToolVersion},
                 {"usage", text(i18n::Key::cli_usage)},
                 {"help", text(i18n::Key::cli_help)},
                 {"commands", commands}});
  } else {
    writeReport(text(i18n::Key::cli_usage) + "\n\n" + text(i18n::Key::cli_help) + "\n");
  }
  return 0;
}

int reportVersion(const Options& options) {
  if (options.json) {
    outJson(Json{{"program", "fontmend"}, {"version", engine::kToolVersion}});
  } else {
    writeReport(std::string("fontmend ") + std::string(engine::kToolVersion) + "\n");
  }
  return 0;
}

std::optional<int> failIfNoFolder(const Options& options) {
  const Result<FileInfo> info = fileInfo(options.folder);
  if (info) return std::nullopt;
  // A folder that cannot be looked up for another reason (no rights) is
  // left to the checks, which say what they find.
  if (!isNotFoundCode(info.error().code())) return std::nullopt;
  // The failure has been written once this returns; the caller has just the status to pass on.
  return fail(options, Error(Kind::cli_noSuchFolder, {nativePathText(options.folder)}));
}

// The document names no folder, since wrong usage may mean that none was given.
int reportUsageError(const Options& options, i18n::Key key, const std::string& arg) {
  const std::string message = i18n::fill(i18n::tr(key), {arg});
  if (options.json) {
    outJson(Json{{"outcome", "usage"}, {"error_code", "usage"}, {"error", message}});
  } else {
    err("fontmend: " + message + "\n" + text(i18n::Key::cli_usage) + "\n");
  }
  return 2;
}

// Three answers need three values: an unknown state becomes null, so a script does not mistake it
// for a clear no.
Json runningJson(const engine::RunningCheck& check) {
  switch (check.state) {
    case engine::RunningCheck::State::kYes:
      return true;
    case engine::RunningCheck::State::kNo:
      return false;
    case engine::RunningCheck::State::kUnknown:
      break;
  }
  return nullptr;
}

// Built in two steps: the answer first, then the sentence around it. An unknown state carries its
// reason inside the answer.
std::string runningLine(const engine::RunningCheck& check) {
  std::string answer;
  switch (check.state) {
    case engine::RunningCheck::State::kYes:
      answer = text(i18n::Key::cli_yes);
      break;
    case engine::RunningCheck::State::kNo:
      answer = text(i18n::Key::cli_no);
      break;
    case engine::RunningCheck::State::kUnknown:
      answer = i18n::fill(i18n::tr(i18n::Key::cli_runningUnknown),
                          {words::runningCheckText(check, i18n::currentLang())});
      break;
  }
  return i18n::fill(i18n::tr(i18n::Key::cli_running), {answer});
}

}  // namespace fm::cli
