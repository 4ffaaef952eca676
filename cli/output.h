#pragma once
// What the commands of fontmend share: writing to standard output and
// standard error, the JSON document of --json, the progress line, and the
// reports of an error or a result. Texts are UTF-8; writes that fail are
// not reported (there is nowhere left to tell).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/operations/restore_plan.h"
#include "platform/result.h"

namespace fm::cli {

// Key order is kept as written: the documents read in the order they are
// built.
using Json = nlohmann::ordered_json;

// Texts for people, as they are given.
void out(std::string_view text);
void err(std::string_view text);
// Standard output as it is given: for JSON documents, whose texts stay ASCII.
void outVerbatim(std::string_view text);

// Writes document on standard output, indented, as ASCII (other characters
// as \u escapes) and ending with a newline.
void outJson(const Json& document);

// One updating line on standard error while templates are handled, only on a
// terminal; cleared when it goes.
class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Shows "[index/count] name" in place of the line before.
  void show(std::size_t index, std::size_t count, std::string_view name);
  void clear();
  // A progress callback that shows on this line; it must not outlive it.
  engine::Progress callback();

 private:
  bool enabled_;
  std::size_t shown_ = 0;
};

// The outcome code of a run that ended in error: its kind's code, "error"
// for a failure that has none of its own (an error of the system, which its
// message names).
std::string outcomeKey(const Error& error);

// A stable ASCII code for an error, for scripts: its catalogue key, else
// for an error of the system what kind of trouble it is (file_not_found,
// file_held, file_denied, file_error), else "error".
std::string errorCode(const Error& error);

// A command that ends before its report (scan, backups): the error on
// standard error, or with --json the document {"folder", "outcome",
// "error"}, as apply and restore give theirs. Returns 1.
int fail(const Options& options, const Error& error);

// The catalogue text of key in the current language.
std::string text(i18n::Key key);

// That writes into the folder would be redirected, as a line; empty when not.
std::string virtNoteLine();

// A verdict in words of the language lang, for people; JSON gives
// verdictName's stable word instead.
std::string verdictText(engine::VerdictKind kind, std::string_view lang);

// What the recovery data says of a judged backup whose files Restore needed
// and found damaged, in the language lang: the files it can mend, or those
// beyond it; empty otherwise.
std::string recoveryText(const engine::JudgedBackup& backup, std::string_view lang);

// The detail of a judged backup in the language lang: for a backup whose
// copies could not all be verified and for an Apply Fix that did not
// finish, a catalogue text; else
// the verdict's own detail.
std::string backupDetail(const engine::JudgedBackup& backup, std::string_view lang);

template <class T>
Json valueOrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Whether PC LIS is running, for JSON: true, false, or null where the check
// could not tell.
Json runningJson(const engine::RunningCheck& check);
// "PC LIS running: yes", "no" or "cannot be told (why)", in currentLang.
std::string runningLine(const engine::RunningCheck& check);

// A path for the user, or null when there is none.
Json shownPath(const std::string& path);
// The text, or null when it is empty.
Json orNull(const std::string& text);

}  // namespace fm::cli
