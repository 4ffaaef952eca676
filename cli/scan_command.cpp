// fontmend scan: what the folder holds and what Apply Fix would do with it,
// changing nothing.
#include <nlohmann/json.hpp>

#include <optional>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/report/folder_scan.h"
#include "engine/virtualization/exe_facts.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/fonts.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/virtualization.h"
#include "words/outcome_text.h"

namespace fm::cli {

namespace {

// An unset value means the font could not be told, and is worded apart from a missing font. It has
// to be tested before the value is read.
std::string presenceText(const std::optional<bool>& present) {
  if (!present) return text(i18n::Key::cli_fontUnknown);
  return text(*present ? i18n::Key::cli_fontPresent : i18n::Key::cli_fontMissing);
}

// The unknown case leaves the switch and shares the return below it, so a value outside the listed
// ones also reads as unknown. With no default label, a compiler that checks switches can point out
// an answer added later.
i18n::Key answerKey(engine::Answer answer) {
  switch (answer) {
    case engine::Answer::kYes:
      return i18n::Key::cli_lisVirtualized;
    case engine::Answer::kNo:
      return i18n::Key::cli_lisNotVirtualized;
    case engine::Answer::kUnknown:
      break;
  }
  return i18n::Key::cli_lisUnknown;
}

// The same mapping as answerKey, but to texts that take a user's name, which storeLines fills in.
i18n::Key userAnswerKey(engine::Answer answer) {
  switch (answer) {
    case engine::Answer::kYes:
      return i18n::Key::cli_userVirtualized;
    case engine::Answer::kNo:
      return i18n::Key::cli_userNotVirtualized;
    case engine::Answer::kUnknown:
      break;
  }
  return i18n::Key::cli_userUnknown;
}

// Unknown becomes null and not false, so that a script can tell "no" from "could not be told".
Json answerJson(engine::Answer answer) {
  return answer == engine::Answer::kUnknown ? Json(nullptr) : Json(answer == engine::Answer::kYes);
}

// The facts that decide, each as a word, its weight and its text (English:
// JSON is for scripts).
Json reasonsJson(const std::vector<engine::Reason>& reasons) {
  Json list = Json::array();
  for (const engine::Reason& reason : reasons) {
    list.push_back(Json{{"fact", reason.fact()},
                        {"effect", engine::effectName(reason.effect)},
                        {"text", i18n::say(engine::said(reason), i18n::currentLang())}});
  }
  return list;
}

// An empty list gives an empty text, so callers can append the result without a check.
std::string reasonLines(const std::vector<engine::Reason>& reasons) {
  std::string lines;
  for (const engine::Reason& reason : reasons) lines += "  - " + i18n::say(engine::said(reason)) + "\n";
  return lines;
}

// The type of the result carries the state: a number when set, the text "not set" when absent, an
// object with "error" when unreadable. A value set to 0 thus stays apart from one that is not
// there.
Json registryJson(const RegistryDword& value) {
  switch (value.state) {
    case RegistryDword::State::kSet:
      return Json(value.value);
    case RegistryDword::State::kAbsent:
      return Json("not set");
    case RegistryDword::State::kUnreadable:
      break;
  }
  return Json{{"error", i18n::say(value.error)}};
}

// No layers give null and set ones their value. Both failures give an object with "error"; the one
// for settings that were not loaded has a fixed text and does not use the error field.
Json layersJson(const CompatLayers& layers) {
  switch (layers.state) {
    case CompatLayers::State::kNone:
      return Json(nullptr);
    case CompatLayers::State::kSet:
      return Json(layers.layers);
    case CompatLayers::State::kNotLoaded:
      return Json{{"error", "not loaded"}};
    case CompatLayers::State::kUnreadable:
      break;
  }
  return Json{{"error", i18n::say(layers.error)}};
}

// What scan says of LIS.exe and the PC: the image's facts, the system's (not
// applicable off Windows) and the answer for any user without settings of
// their own.
Json lisExeJson(const engine::LisFacts& facts, const engine::Judgement& machine) {
  Json document;
  // A failed read of the image and a file that is not an executable are treated alike. Both
  // branches fill the same nine keys, so a key added to one belongs in the other too, or the
  // document's shape would depend on the file.
  if (!facts.image || !facts.image.value().executable) {
    document = Json{{"machine", nullptr},
                    {"pe32_plus", nullptr},
                    {"dotnet_runtime", nullptr},
                    {"dotnet_any_cpu", nullptr},
                    {"dotnet_32bit_required", nullptr},
                    {"dotnet_32bit_preferred", nullptr},
                    {"manifest_embedded", nullptr},
                    {"manifest_external", nullptr},
                    {"requested_execution_level", nullptr}};
  } else {
    const engine::ExeFacts& f = facts.image.value();
    // Null says there is no such manifest; an object whose "level" is null says there is one that
    // names no level.
    const auto manifestJson = [](const std::optional<engine::ManifestFacts>& m) {
      if (!m) return Json(nullptr);
      return Json{{"level", valueOrNull(m->level)}, {"foreign_namespace", valueOrNull(m->foreignNamespace)}};
    };
    // The level of the manifest Windows takes.
    const engine::ManifestFacts* taken = engine::takenManifest(facts);
    // Null covers two cases: no manifest is taken, or the one taken names no level.
    const Json level = taken ? valueOrNull(taken->level) : Json(nullptr);
    // The runtime version is joined from its two numbers, so 2 and 5 give "2.5"; an image without
    // .NET gets null.
    document =
        Json{{"machine", engine::machineName(f.machine)},
             {"pe32_plus", f.pe32Plus},
             {"dotnet_runtime",
              f.dotNet ? Json(std::to_string(f.clrMajor) + "." + std::to_string(f.clrMinor)) : Json(nullptr)},
             {"dotnet_any_cpu", f.dotNetAnyCpu()},
             {"dotnet_32bit_required", f.required32},
             {"dotnet_32bit_preferred", f.preferred32},
             {"manifest_embedded", manifestJson(f.embedded)},
             {"manifest_external", manifestJson(f.external)},
             {"requested_execution_level", level}};
  }
  const SystemVirtualizationFacts& system = facts.system;
  // An object on Windows and a plain text elsewhere, so a script has to check the type before it
  // looks for a key inside.
  document["system"] =
      system.windows
          ? Json{{"windows", system.nativeMachine.empty() ? Json(nullptr) : Json(system.nativeMachine)},
                 {"enable_lua", registryJson(system.enableLua)},
                 {"enable_virtualization", registryJson(system.enableVirtualization)},
                 {"prefer_external_manifest", registryJson(system.preferExternalManifest)},
                 {"layers_all_users", layersJson(system.machineLayers)},
                 {"folder_real_path", valueOrNull(facts.folder.realPath)},
                 {"protected_folders", system.protectedFolders}}
          : Json("not applicable");
  // Added after both branches, so the answer and its reasons are present even when the image could
  // not be read.
  document["runs_virtualized"] = answerJson(machine.answer);
  document["reasons"] = reasonsJson(machine.reasons);
  return document;
}

// Entry i of both lists must be the same user: the stores set the loop's length, and users is
// indexed without a check, so it must be at least as long.
Json storesJson(const std::vector<engine::UserStore>& stores, const std::vector<engine::StoreUser>& users) {
  Json list = Json::array();
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const engine::UserStore& store = stores[i];
    Json files = Json::array();
    for (const engine::StoreCopy& copy : store.copies) {
      Json file{{"name", copy.name}, {"references", valueOrNull(copy.references)}, {"differs", copy.differs}};
      // The "error" key is there just for a copy that has an error, unlike the store's own "error"
      // below, which is null when there is none.
      if (!copy.error.empty()) file["error"] = i18n::say(copy.error);
      files.push_back(file);
    }
    // A store that could not be read is still listed, with its error, so that its user does not
    // drop out of the document. The answer and reasons are that user's own, from the second list.
    list.push_back(Json{{"user", store.user},
                        {"folder", nativePathText(store.folder)},
                        {"error", store.unreadable ? Json(i18n::say(*store.unreadable)) : Json(nullptr)},
                        {"files", files},
                        {"naming_calibri", store.namingCalibri()},
                        {"differing", store.differing()},
                        {"runs_virtualized", answerJson(users[i].judgement.answer)},
                        {"reasons", reasonsJson(users[i].ownReasons)}});
  }
  return list;
}

// Every user's VirtualStore copies, a line per user and per file; and where
// Windows runs that user's PC LIS otherwise than the line about LIS.exe
// says, how and why.
std::string storeLines(const std::vector<engine::UserStore>& stores,
                       const std::vector<engine::StoreUser>& users, const engine::Judgement& machine) {
  std::string lines;
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const engine::UserStore& store = stores[i];
    // Comes before the check for an unreadable store, so a user whose answer differs is reported
    // even when the copies cannot be listed.
    if (users[i].judgement.answer != machine.answer) {
      lines += i18n::fill(i18n::tr(userAnswerKey(users[i].judgement.answer)), {store.user}) + "\n" +
               reasonLines(users[i].ownReasons);
    }
    if (store.unreadable) {
      lines += i18n::fill(i18n::tr(i18n::Key::cli_storeUnreadable), {store.user, *store.unreadable}) + "\n";
      // An unreadable store gets its one line and no counts, which could be taken for a store that
      // was read and found empty.
      continue;
    }
    lines += i18n::fill(i18n::tr(i18n::Key::cli_storeProfile),
                        {store.user, static_cast<long long>(store.copies.size()), store.namingCalibri(),
                         store.differing()}) +
             "\n";
    // A copy whose references could not be counted shows its error in the place of the number.
    for (const engine::StoreCopy& copy : store.copies) {
      lines += "  " + copy.name + "  " +
               (copy.references ? std::to_string(*copy.references) : i18n::say(copy.error)) +
               (copy.differs ? "  " + text(i18n::Key::cli_storeDiffers) : "") + "\n";
    }
  }
  return lines;
}

}  // namespace

// Scans once and reports the result in one of two forms. The loop over the templates builds the
// JSON list and the text lines side by side, then the JSON branch writes its document and returns,
// or the text follows line by line. Both forms read the same scan and return the same status.
int runScan(const Options& options) {
  const std::string& root = options.folder;
  ProgressLine progress;
  Result<engine::FolderScan> scanned = engine::scanFolder(root, progress.callback());
  // The progress line is cleared before anything else is written, the error message included, so
  // that no output lands on its remains.
  progress.clear();
  if (!scanned) return fail(options, scanned.error());
  // This and the references below point into scanned, which must outlive them; it stays in place
  // until the function returns.
  const engine::FolderScan& scan = scanned.value();
  const engine::ApplyPreflight& pre = scan.preflight;
  const engine::RunningCheck& running = pre.running;
  const std::string runningWhy = words::runningCheckText(running, i18n::currentLang());
  const std::vector<std::string>& templates = pre.templates;
  Json list = Json::array();
  std::string lines;
  // Tally i belongs to template i, so the two lists must keep the same order.
  for (std::size_t i = 0; i < pre.tallies.size(); ++i) {
    const std::string name = baseName(templates[i]);
    const Result<engine::ReferenceTally>& tally = pre.tallies[i];
    if (tally) {
      const engine::ReferenceTally& t = tally.value();
      // With 12 references of which 2 are left alone, "to_replace" is 10.
      list.push_back(Json{{"name", name},
                          {"references", t.references},
                          {"left_alone", t.leftAlone},
                          {"to_replace", t.references - t.leftAlone},
                          {"utf16_references", t.utf16},
                          {"utf16_entries", t.utf16Entries}});
      // The line starts with the name and the count; the notes on references left alone and on
      // UTF-16 are added when their counts are above zero.
      lines += "  " + name + "  " + std::to_string(t.references) +
               (t.leftAlone > 0 ? "  " + i18n::fill(i18n::tr(i18n::Key::cli_leftAlone), {t.leftAlone}) : "") +
               (t.utf16 > 0
                    ? "  " + i18n::fill(i18n::tr(i18n::Key::cli_utf16), {t.utf16, joinNames(t.utf16Entries)})
                    : "") +
               "\n";
    } else {
      // A template that cannot be read does not end the listing: it gets the same message in both
      // forms, without counts, and the loop goes on.
      const std::string message = i18n::fill(i18n::tr(i18n::Key::readFail), {name, tally.error()});
      list.push_back(Json{{"name", name}, {"error", message}});
      lines += "  " + name + "  " + message + "\n";
    }
  }
  const std::int64_t total = pre.references, leftAlone = scan.leftAlone;
  // The scan itself decides what counts as failure; neither the output form nor the outcome
  // printed at the end is consulted here.
  const int status = scan.fails ? 1 : 0;
  if (options.json) {
    Json runs = Json::array();
    for (const engine::UnfinishedRun& run : scan.unfinished) {
      runs.push_back(Json{{"path", nativePathText(run.folder)}, {"still_rewritten", run.stillRewritten}});
    }
    const FontPresence& fonts = scan.fonts;
    // "apply_would_change" is true for the one outcome that rewrites. "apply_would_refuse" holds
    // the key of the refusal rather than a yes or no, and null when there is none.
    outJson(Json{{"folder", root},
                 {"lis_running", runningJson(running)},
                 {"lis_running_reason", orNull(runningWhy)},
                 {"operation_running", scan.operationRunning},
                 {"core_fingerprint", scan.fingerprint},
                 {"fonts", Json{{"calibri", valueOrNull(fonts.calibri)},
                                {"arial", valueOrNull(fonts.arial)},
                                {"calibri_substitute", valueOrNull(fonts.calibriSubstitute)}}},
                 {"templates", list},
                 {"total_references", total},
                 {"total_left_alone", leftAlone},
                 {"total_to_replace", pre.toReplace},
                 {"total_utf16_references", pre.utf16},
                 {"apply_would_change", scan.outcome == engine::ScanOutcome::kWouldRewrite},
                 {"apply_would_refuse", pre.refusal ? Json(outcomeKey(*pre.refusal)) : Json(nullptr)},
                 {"writes_redirected", scan.writesRedirected},
                 {"virtual_store_copies", scan.virtualStoreCopies},
                 {"lis_exe", lisExeJson(scan.lis, scan.machine)},
                 {"virtual_stores", storesJson(scan.stores, scan.storeUsers)},
                 {"fix_does_not_reach", scan.reach.notReached},
                 {"fix_may_not_reach", scan.reach.mayNotReach},
                 {"unfinished_runs", runs}});
    // Leaves before the text output below, so that the JSON document is not followed by lines a
    // script could not parse.
    return status;
  }
  const FontPresence& fonts = scan.fonts;
  out(i18n::fill(i18n::tr(i18n::Key::cli_folder), {root}) + "\n");
  out(runningLine(running) + "\n");
  if (scan.operationRunning) out(text(i18n::Key::cli_operationRunning) + "\n");
  out(i18n::fill(i18n::tr(i18n::Key::cli_fingerprint), {scan.fingerprint}) + "\n");
  out(i18n::fill(i18n::tr(i18n::Key::cli_fonts), {presenceText(fonts.calibri), presenceText(fonts.arial)}) +
      "\n");
  // Printed when a substitute for Calibri was found; without one the line is left out.
  if (fonts.calibriSubstitute)
    out(i18n::fill(i18n::tr(i18n::Key::cli_fontSubstitute), {*fonts.calibriSubstitute}) + "\n");
  // The count comes from the template list, and the lines under it were built in the loop above.
  out(i18n::fill(i18n::tr(i18n::Key::cli_templates), {static_cast<long long>(templates.size())}) + "\n" +
      lines);
  out(i18n::fill(i18n::tr(i18n::Key::cli_references), {total}) +
      (leftAlone > 0 ? "  " + i18n::fill(i18n::tr(i18n::Key::cli_referencesLeftAlone), {leftAlone}) : "") +
      "\n");
  // The number to replace and the note that explains it appear when some references are left
  // alone, since the total by itself would not show what Apply Fix changes.
  if (leftAlone > 0) {
    out(i18n::fill(i18n::tr(i18n::Key::cli_toReplace), {pre.toReplace}) + "\n");
    out(text(i18n::Key::cli_leftAloneNote) + "\n");
  }
  if (pre.utf16 > 0) out(i18n::fill(i18n::tr(i18n::Key::cli_utf16Total), {pre.utf16}) + "\n");
  out(virtNoteLine());
  // The answer for the PC has to come before the stores: storeLines mentions a user's own answer
  // just where it differs from this one.
  out(text(answerKey(scan.machine.answer)) + "\n" + reasonLines(scan.machine.reasons));
  out(storeLines(scan.stores, scan.storeUsers, scan.machine));
  if (!scan.reach.notReached.empty())
    out(i18n::fill(i18n::tr(i18n::Key::virtNotReached), {joinNames(scan.reach.notReached)}) + "\n");
  if (!scan.reach.mayNotReach.empty())
    out(i18n::fill(i18n::tr(i18n::Key::virtMayNotReach), {joinNames(scan.reach.mayNotReach)}) + "\n");
  // Depends on the scan's own flag and not on the list being non-empty: copies can exist without
  // this warning being due.
  if (scan.copiesNeverRead)
    out(i18n::fill(i18n::tr(i18n::Key::virtShadows), {joinNames(scan.virtualStoreCopies)}) + "\n");
  // One line for each unfinished run, with its folder and the number of templates that are still
  // rewritten.
  for (const engine::UnfinishedRun& run : scan.unfinished) {
    out(i18n::fill(i18n::tr(i18n::Key::cli_unfinishedRun),
                   {nativePathText(run.folder), static_cast<long long>(run.stillRewritten)}) +
        "\n");
  }
  // Ends the report with one line on what Apply Fix would do.
  switch (scan.outcome) {
    case engine::ScanOutcome::kWouldStopAtRead:
      out(text(i18n::Key::cli_wouldStopRead) + "\n");
      break;
    case engine::ScanOutcome::kWouldStop:
      // Here and in the next case the refusal is dereferenced without a test, so the scan must
      // have set it whenever it gives one of these two outcomes. The stop at reading needs none,
      // as its text takes no reason.
      out(i18n::fill(i18n::tr(i18n::Key::cli_wouldStop), {i18n::say(*pre.refusal)}) + "\n");
      break;
    case engine::ScanOutcome::kWouldRefuse:
      out(i18n::fill(i18n::tr(i18n::Key::cli_wouldRefuse), {i18n::say(*pre.refusal)}) + "\n");
      break;
    case engine::ScanOutcome::kWouldRewrite:
      out(text(i18n::Key::cli_wouldRewrite) + "\n");
      break;
    case engine::ScanOutcome::kWouldChangeNothing:
      out(text(i18n::Key::cli_wouldChangeNothing) + "\n");
      break;
  }
  return status;
}

}  // namespace fm::cli
