// fontmend record's JSON document.
#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "cli/record_document.h"
#include "engine/backup/backup_store.h"
#include "engine/backup/manifest.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/sha256.h"

namespace fm::cli {

using engine::ChangeRecord;
using engine::RecordedTemplate;
using engine::TemplateState;

std::string recordId(const ChangeRecord& record) {
  // One line per fact, each field ended by a tab so that no field can run
  // into the next.
  std::string facts;
  const auto add = [&](std::string_view field) { facts.append(field).append("\t"); };
  const auto yes = [](bool b) { return b ? "1" : "0"; };
  // The folder by its real path, however it was given ("d12", "./d12/",
  // its full path): one state, one id. The backup folders lie under it.
  const std::string given = cleanPath(record.root);
  // Without a real path the cleaned given path serves for both, and underReal then returns its
  // input as it was.
  const std::string real = record.realRoot.empty() ? given : record.realRoot;
  // Swaps the given prefix for the real one. With given "d12" and real "/srv/d12", "d12/b1"
  // becomes "/srv/d12/b1"; a path that does not start with the given one stays as it is.
  const auto underReal = [&](const std::string& path) {
    return path.compare(0, given.size(), given) == 0 ? real + path.substr(given.size()) : path;
  };
  // An empty field still adds its tab, so the fields after it keep their places.
  for (const std::string& field :
       {real, record.computer, underReal(record.backupFolder), std::string(yes(record.finished)),
        std::string(yes(record.changeInForce)), record.created, record.toolVersion, record.coreFingerprint,
        record.currentFingerprint})
    add(field);
  // Runs enter in the order the record holds them, so the same runs in another order would give
  // another id.
  for (const engine::RecordRun& run : record.runs) add(underReal(run.folder));
  add(engine::verdictName(record.backup.verdict.kind));
  add(yes(record.restoreUsable()));
  // Closes the line about the folder; each template below gets a line of its own.
  facts += "\n";
  for (const RecordedTemplate& t : record.templates) {
    add(t.name);
    add(t.original);
    add(t.patched);
    // An unset value becomes "-", which keeps it apart from an empty text here and from the "0" of
    // a plain no two lines further on.
    add(t.current.value_or("-"));
    add(engine::templateStateName(t.state));
    add(t.proven ? yes(*t.proven) : "-");
    add(yes(t.copyIntact));
    // Counts enter when the template has facts. A template without them has a shorter line, so
    // missing facts and counts of zero give different ids.
    if (t.facts) {
      for (const std::int64_t n : t.facts->replaced) add(std::to_string(n));
      add(std::to_string(t.facts->leftAlone));
    }
    facts += "\n";
  }
  Sha256 sha;
  sha.update(facts);
  Result<std::string> hex = sha.finishHex();
  // The first 16 of the 64 hex digits are kept. If hashing fails the id is sixteen zeros: it has
  // the usual length but says nothing of the facts.
  return hex ? hex.value().substr(0, 16) : std::string(16, '0');
}

// Tests the same condition as undoBlockedText, the other way round: where one has something to say
// the other has nothing, and recordJson relies on that for its last two fields.
std::optional<std::string> undoCommand(const ChangeRecord& record) {
  if (!record.restoreUsable()) return std::nullopt;
  // The program by its full path (a shell finds no fontmend that is not on
  // its search path) and the folder, each taken literally by the shell.
  const std::string program = programPath();
  // The folder by its real path where there is one: the line then works from
  // any working folder.
  const std::string& folder = record.realRoot.empty() ? record.root : record.realRoot;
  // With no program path known the bare name is used, and the line then depends on the shell's
  // search path.
  return pasteableCommand(program.empty() ? "fontmend" : program, {"restore", nativePathText(folder)});
}

// Gives an empty text when the record can be restored, otherwise one reason followed by the
// advice. The reasons are tried in order: no restore plan, a plan that refuses, and last a plan
// that goes ahead but leaves this record unusable, where the folder the plan uses is named.
std::string undoBlockedText(const ChangeRecord& record, std::string_view lang) {
  if (record.restoreUsable()) return "";
  const auto text = [&](i18n::Key key) { return i18n::tr(key, lang); };
  std::string why;
  // Must come first, as the branches below dereference the plan.
  if (!record.restorePlan) {
    why = i18n::fill(text(i18n::Key::cli_recordUndoCore), {i18n::say(record.coreError, lang)});
  } else if (record.restorePlan->refuses()) {
    why = i18n::say(engine::refusalReason(*record.restorePlan), lang);
  } else {
    why = i18n::fill(text(i18n::Key::cli_recordUndoOther), {nativePathText(record.restorePlan->uses)});
  }
  return i18n::fill(text(i18n::Key::cli_recordUndoNot), {why}) + " " +
         std::string(text(i18n::Key::cli_recordUndoAdvice));
}

// Counts the templates by state and adds up their replacements. One proven rewrite, one original
// and one unreadable template give templates 3, rewritten 1, proven 1, original 1 and missing 1.
RecordTotals totalsOf(const ChangeRecord& record) {
  RecordTotals t;
  for (const RecordedTemplate& r : record.templates) {
    ++t.templates;
    switch (r.state) {
      case TemplateState::kRewritten:
        ++t.rewritten;
        // A proof that was not made counts like one that failed, and proofs are counted among
        // rewritten templates alone.
        if (r.proven.value_or(false)) ++t.proven;
        break;
      case TemplateState::kOriginal:
        ++t.original;
        break;
      case TemplateState::kChanged:
        ++t.changed;
        break;
      case TemplateState::kMissing:
      case TemplateState::kUnreadable:
        ++t.missing;
        break;
    }
    // Stands outside the switch: a template with facts adds to the sums whatever its state, and
    // one without facts adds nothing.
    if (r.facts) {
      t.replaced += r.facts->totalReplaced();
      t.leftAlone += r.facts->leftAlone;
    }
  }
  return t;
}

namespace {

// Without facts "replaced", "left_alone" and "text_changed" are null, so a script can tell "not
// known" from zero. The lists stay empty arrays, which can be looped over without a check.
Json templateJson(const RecordedTemplate& t) {
  Json replaced = nullptr;
  Json rewrittenBy = Json::array();
  for (const std::string& folder : t.rewrittenBy) rewrittenBy.push_back(nativePathText(folder));
  Json samples = Json::array();
  Json entries = Json::array();
  if (t.facts) {
    replaced = Json::object();
    // Spelling i names count i, so the two arrays must keep the same order and length. A spelling
    // that was not met still gets its key, with 0.
    for (std::size_t i = 0; i < engine::kChainSpellings.size(); ++i) {
      replaced[std::string(engine::kChainSpellings[i])] = t.facts->replaced[i];
    }
    for (const std::string& entry : t.facts->changedEntries) entries.push_back(entry);
    for (const engine::ReplacementSample& s : t.facts->samples) {
      samples.push_back(Json{{"entry", s.entry},
                             {"offset", s.offset},
                             {"before", s.before},
                             {"spelling", s.spelling},
                             {"after", s.after}});
    }
  }
  return Json{{"name", t.name},
              {"original", t.original},
              {"patched", orNull(t.patched)},
              {"current", valueOrNull(t.current)},
              {"state", engine::templateStateName(t.state)},
              {"read_error", orNull(i18n::say(t.readError))},
              {"proven", valueOrNull(t.proven)},
              {"first_difference", t.firstDifference ? Json(i18n::say(*t.firstDifference)) : Json(nullptr)},
              {"copy_intact", t.copyIntact},
              {"replaced", replaced},
              {"left_alone", t.facts ? Json(t.facts->leftAlone) : Json(nullptr)},
              {"changed_entries", entries},
              {"samples", samples},
              {"text_changed", t.facts ? Json(t.facts->totalReplaced() != 0) : Json(nullptr)},
              {"rewritten_by", rewrittenBy},
              {"facts_error", orNull(i18n::say(t.factsError))}};
}

}  // namespace

// Puts the record into one document, with the id, totals and undo texts worked out by the
// functions above. The time of recording is the one value taken from made.
Json recordJson(const ChangeRecord& record, const RecordMade& made) {
  Json list = Json::array();
  for (const RecordedTemplate& t : record.templates) list.push_back(templateJson(t));
  const RecordTotals totals = totalsOf(record);
  Json runs = Json::array();
  for (const engine::RecordRun& run : record.runs) {
    runs.push_back(Json{{"backup_folder", nativePathText(run.folder)}, {"created", run.created}});
  }
  // "recorder_version" is that of the running program and "tool_version" the one held in the
  // record, so the two can differ. "folder" is the path as it was given, "real_folder" the
  // resolved one.
  return Json{{"folder", record.root},
              {"outcome", "recorded"},
              {"record_id", recordId(record)},
              {"runs", runs},
              {"computer", orNull(record.computer)},
              {"real_folder", shownPath(record.realRoot)},
              {"recorded_at", made.at},
              {"recorded_by", orNull(record.account)},
              {"recorder_version", engine::kToolVersion},
              {"backup_folder", shownPath(record.backupFolder)},
              {"finished", record.finished},
              {"change_in_force", record.changeInForce},
              {"created", orNull(record.created)},
              {"tool_version", orNull(record.toolVersion)},
              {"core_fingerprint", orNull(record.coreFingerprint)},
              {"current_core_fingerprint", orNull(record.currentFingerprint)},
              {"core_matches", record.coreMatches},
              {"operation_running", record.operationRunning},
              {"templates", list},
              {"total_replaced", totals.replaced},
              {"total_left_alone", totals.leftAlone},
              {"all_proven", record.allProven()},
              {"restore_usable", record.restoreUsable()},
              {"restore_verdict", engine::verdictName(record.backup.verdict.kind)},
              {"restore_detail", backupDetail(record.backup, i18n::currentLang())},
              {"restore_uses", record.backup.restoreUses},
              {"restore_passes_through", record.backup.passedThrough},
              {"restore_recovery", engine::recoveryStateName(record.backup.recovery)},
              {"restore_damaged", record.backup.damaged},
              {"undo", valueOrNull(undoCommand(record))},
              {"undo_not_possible", orNull(undoBlockedText(record, i18n::currentLang()))}};
}

}  // namespace fm::cli
