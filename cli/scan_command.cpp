// fontmend scan: what the folder holds and what Apply Fix would do with it,
// changing nothing.
#include <nlohmann/json.hpp>

#include <optional>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/report/outcome_text.h"
#include "engine/install/checks.h"
#include "engine/virtualization/exe_facts.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/apply_preflight.h"
#include "engine/virtualization/lis_virtualization.h"
#include "engine/work/parallel.h"
#include "engine/backup/run_journal.h"
#include "engine/rewrite/templates.h"
#include "engine/virtualization/virtual_stores.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/fonts.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/virtualization.h"

namespace fm::cli {

namespace {

std::string presenceText(const std::optional<bool>& present) {
  if (!present) return text("cli_fontUnknown");
  return text(*present ? "cli_fontPresent" : "cli_fontMissing");
}

std::string_view answerKey(engine::Answer answer) {
  switch (answer) {
    case engine::Answer::kYes:
      return "cli_lisVirtualized";
    case engine::Answer::kNo:
      return "cli_lisNotVirtualized";
    case engine::Answer::kUnknown:
      break;
  }
  return "cli_lisUnknown";
}

std::string_view userAnswerKey(engine::Answer answer) {
  switch (answer) {
    case engine::Answer::kYes:
      return "cli_userVirtualized";
    case engine::Answer::kNo:
      return "cli_userNotVirtualized";
    case engine::Answer::kUnknown:
      break;
  }
  return "cli_userUnknown";
}

Json answerJson(engine::Answer answer) {
  return answer == engine::Answer::kUnknown ? Json(nullptr) : Json(answer == engine::Answer::kYes);
}

// The facts that decide, each as a word, its weight and its text (English:
// JSON is for scripts).
Json reasonsJson(const std::vector<engine::Reason>& reasons) {
  Json list = Json::array();
  for (const engine::Reason& reason : reasons) {
    list.push_back(Json{{"fact", reason.fact},
                        {"effect", engine::effectName(reason.effect)},
                        {"text", engine::reasonText(reason, i18n::currentLang())}});
  }
  return list;
}

std::string reasonLines(const std::vector<engine::Reason>& reasons) {
  std::string lines;
  for (const engine::Reason& reason : reasons) lines += "  - " + engine::reasonText(reason) + "\n";
  return lines;
}

// The reasons of a user's judgement that the machine-wide one does not
// give: those of the user's own settings, or all when the answer differs.
std::vector<engine::Reason> ownReasons(const engine::Judgement& user, const engine::Judgement& machine) {
  if (user.answer != machine.answer) {
    std::vector<engine::Reason> own;
    for (const engine::Reason& reason : user.reasons)
      if (reason.fact.find("User") != std::string::npos) own.push_back(reason);
    return own.empty() ? user.reasons : own;
  }
  return {};
}

Json registryJson(const RegistryDword& value) {
  switch (value.state) {
    case RegistryDword::State::kSet:
      return Json(value.value);
    case RegistryDword::State::kAbsent:
      return Json("not set");
    case RegistryDword::State::kUnreadable:
      break;
  }
  return Json{{"error", value.error}};
}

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
  return Json{{"error", layers.error}};
}

// What scan says of LIS.exe and the PC: the image's facts, the system's (not
// applicable off Windows) and the answer for any user without settings of
// their own.
Json lisExeJson(const engine::LisFacts& facts, const engine::Judgement& machine) {
  Json document;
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
    const auto manifestJson = [](const std::optional<engine::ManifestFacts>& m) {
      if (!m) return Json(nullptr);
      return Json{{"level", valueOrNull(m->level)}, {"foreign_namespace", valueOrNull(m->foreignNamespace)}};
    };
    // The level of the manifest Windows takes.
    const engine::ManifestFacts* taken = engine::takenManifest(facts);
    const Json level = taken ? valueOrNull(taken->level) : Json(nullptr);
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
  document["runs_virtualized"] = answerJson(machine.answer);
  document["reasons"] = reasonsJson(machine.reasons);
  return document;
}

Json storesJson(const std::vector<engine::UserStore>& stores,
                const std::vector<engine::Judgement>& judgements, const engine::Judgement& machine) {
  Json list = Json::array();
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const engine::UserStore& store = stores[i];
    Json files = Json::array();
    for (const engine::StoreCopy& copy : store.copies) {
      Json file{{"name", copy.name}, {"references", valueOrNull(copy.references)}, {"differs", copy.differs}};
      if (!copy.error.empty()) file["error"] = copy.error;
      files.push_back(file);
    }
    list.push_back(Json{{"user", store.user},
                        {"folder", nativePathText(store.folder)},
                        {"error", store.unreadable ? Json(store.unreadable->message()) : Json(nullptr)},
                        {"files", files},
                        {"naming_calibri", store.namingCalibri()},
                        {"differing", store.differing()},
                        {"runs_virtualized", answerJson(judgements[i].answer)},
                        {"reasons", reasonsJson(ownReasons(judgements[i], machine))}});
  }
  return list;
}

// Every user's VirtualStore copies, a line per user and per file; and where
// Windows runs that user's PC LIS otherwise than the line about LIS.exe
// says, how and why.
std::string storeLines(const std::vector<engine::UserStore>& stores,
                       const std::vector<engine::Judgement>& judgements, const engine::Judgement& machine) {
  std::string lines;
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const engine::UserStore& store = stores[i];
    if (judgements[i].answer != machine.answer) {
      lines += i18n::fill(i18n::tr(userAnswerKey(judgements[i].answer)), {store.user}) + "\n" +
               reasonLines(ownReasons(judgements[i], machine));
    }
    if (store.unreadable) {
      lines += i18n::fill(i18n::tr("cli_storeUnreadable"), {store.user, *store.unreadable}) + "\n";
      continue;
    }
    lines +=
        i18n::fill(i18n::tr("cli_storeProfile"), {store.user, static_cast<long long>(store.copies.size()),
                                                  store.namingCalibri(), store.differing()}) +
        "\n";
    for (const engine::StoreCopy& copy : store.copies) {
      lines += "  " + copy.name + "  " + (copy.references ? std::to_string(*copy.references) : copy.error) +
               (copy.differs ? "  " + text("cli_storeDiffers") : "") + "\n";
    }
  }
  return lines;
}

}  // namespace

int runScan(const Options& options) {
  const std::string& root = options.folder;
  if (Status valid = engine::validateRoot(root); !valid) return fail(options, valid.error());
  const bool busy = engine::operationRunning(root);
  Result<std::string> fingerprint = engine::coreFingerprint(root);
  if (!fingerprint) return fail(options, fingerprint.error());
  const FontPresence fonts = fontPresence();

  // The templates as Apply Fix will meet them (after the undo of a run that
  // did not finish), and what it would do: its own preflight.
  ProgressLine progress;
  const engine::ApplyPreflight pre = engine::preflightApply(root, progress.callback(), true);
  progress.clear();
  const engine::RunningCheck& running = pre.running;
  const std::string runningWhy = engine::runningCheckText(running, i18n::currentLang());
  const std::vector<std::string>& templates = pre.templates;
  Json list = Json::array();
  const std::int64_t total = pre.references, leftAlone = pre.references - pre.toReplace;
  bool failed = false;
  std::string lines;
  for (std::size_t i = 0; i < pre.tallies.size(); ++i) {
    const std::string name = baseName(templates[i]);
    const Result<engine::ReferenceTally>& tally = pre.tallies[i];
    if (tally) {
      const engine::ReferenceTally& t = tally.value();
      list.push_back(Json{{"name", name},
                          {"references", t.references},
                          {"left_alone", t.leftAlone},
                          {"to_replace", t.references - t.leftAlone},
                          {"utf16_references", t.utf16},
                          {"utf16_entries", t.utf16Entries}});
      lines += "  " + name + "  " + std::to_string(t.references) +
               (t.leftAlone > 0 ? "  " + i18n::fill(i18n::tr("cli_leftAlone"), {t.leftAlone}) : "") +
               (t.utf16 > 0 ? "  " + i18n::fill(i18n::tr("cli_utf16"), {t.utf16, joinNames(t.utf16Entries)})
                            : "") +
               "\n";
    } else {
      failed = true;
      const std::string message = i18n::fill(i18n::tr("readFail"), {name, tally.error()});
      list.push_back(Json{{"name", name}, {"error", message}});
      lines += "  " + name + "  " + message + "\n";
    }
  }
  const std::string refusal = pre.refusal ? outcomeKey(pre.refusal->key()) : "";
  // A template whose name leaves no room for its temporary file cannot be
  // fixed as it stands, as one that cannot be read.
  if (refusal == "nameTooLong") failed = true;
  const bool wouldChange = pre.wouldRewrite();
  const std::vector<std::string> shadows = engine::virtualStoreCopies(root);
  const engine::LisFacts lis = engine::gatherLisFacts(root);
  const engine::Judgement lisJudgement = engine::judgeMachine(lis);
  const std::vector<engine::UserStore> stores = engine::userStores(root);
  const std::vector<engine::Judgement> judgements = engine::judgeStoreUsers(lis, stores);
  // The users whose PC LIS prints from copies that Apply Fix does not reach,
  // or may.
  const engine::FixReach reach = engine::fixReach(stores, judgements);
  // How Windows runs the running account's own PC LIS.
  const engine::Judgement ownJudgement = engine::judgeUser(lis, userCompatLayers({}, lis.program));
  // While a run works on the folder, a folder with a journal and no manifest
  // is the one it fills (it undid every cut-off run before it began).
  std::vector<engine::UnfinishedRun> unfinished;
  if (!busy) unfinished = engine::unfinishedRuns(root);
  if (options.json) {
    Json runs = Json::array();
    for (const engine::UnfinishedRun& run : unfinished) {
      runs.push_back(Json{{"path", nativePathText(run.folder)}, {"still_rewritten", run.stillRewritten}});
    }
    outJson(Json{{"folder", root},
                 {"lis_running", runningJson(running)},
                 {"lis_running_reason", orNull(runningWhy)},
                 {"operation_running", busy},
                 {"core_fingerprint", fingerprint.value()},
                 {"fonts", Json{{"calibri", valueOrNull(fonts.calibri)},
                                {"arial", valueOrNull(fonts.arial)},
                                {"calibri_substitute", valueOrNull(fonts.calibriSubstitute)}}},
                 {"templates", list},
                 {"total_references", total},
                 {"total_left_alone", leftAlone},
                 {"total_to_replace", total - leftAlone},
                 {"total_utf16_references", pre.utf16},
                 {"apply_would_change", wouldChange},
                 {"apply_would_refuse", refusal.empty() ? Json(nullptr) : Json(refusal)},
                 {"writes_redirected", fileVirtualizationOn()},
                 {"virtual_store_copies", shadows},
                 {"lis_exe", lisExeJson(lis, lisJudgement)},
                 {"virtual_stores", storesJson(stores, judgements, lisJudgement)},
                 {"fix_does_not_reach", reach.notReached},
                 {"fix_may_not_reach", reach.mayNotReach},
                 {"unfinished_runs", runs}});
    return failed ? 1 : 0;
  }
  out(i18n::fill(i18n::tr("cli_folder"), {root}) + "\n");
  out(runningLine(running) + "\n");
  if (busy) out(text("cli_operationRunning") + "\n");
  out(i18n::fill(i18n::tr("cli_fingerprint"), {fingerprint.value()}) + "\n");
  out(i18n::fill(i18n::tr("cli_fonts"), {presenceText(fonts.calibri), presenceText(fonts.arial)}) + "\n");
  if (fonts.calibriSubstitute)
    out(i18n::fill(i18n::tr("cli_fontSubstitute"), {*fonts.calibriSubstitute}) + "\n");
  out(i18n::fill(i18n::tr("cli_templates"), {static_cast<long long>(templates.size())}) + "\n" + lines);
  out(i18n::fill(i18n::tr("cli_references"), {total}) +
      (leftAlone > 0 ? "  " + i18n::fill(i18n::tr("cli_referencesLeftAlone"), {leftAlone}) : "") + "\n");
  if (leftAlone > 0) {
    out(i18n::fill(i18n::tr("cli_toReplace"), {total - leftAlone}) + "\n");
    out(text("cli_leftAloneNote") + "\n");
  }
  if (pre.utf16 > 0) out(i18n::fill(i18n::tr("cli_utf16Total"), {pre.utf16}) + "\n");
  out(virtNoteLine());
  out(text(answerKey(lisJudgement.answer)) + "\n" + reasonLines(lisJudgement.reasons));
  out(storeLines(stores, judgements, lisJudgement));
  if (!reach.notReached.empty())
    out(i18n::fill(i18n::tr("virtNotReached"), {joinNames(reach.notReached)}) + "\n");
  if (!reach.mayNotReach.empty())
    out(i18n::fill(i18n::tr("virtMayNotReach"), {joinNames(reach.mayNotReach)}) + "\n");
  // Copies that the running account's PC LIS, run without file
  // virtualization, never reads.
  if (ownJudgement.answer == engine::Answer::kNo && !shadows.empty()) {
    out(i18n::fill(i18n::tr("virtShadows"), {joinNames(shadows)}) + "\n");
  }
  for (const engine::UnfinishedRun& run : unfinished) {
    out(i18n::fill(i18n::tr("cli_unfinishedRun"),
                   {nativePathText(run.folder), static_cast<long long>(run.stillRewritten)}) +
        "\n");
  }
  if (refusal == "readFail") {
    out(text("cli_wouldStopRead") + "\n");
  } else if (pre.refusal) {
    out(i18n::fill(i18n::tr(refusal == "noTemplate" ? "cli_wouldStop" : "cli_wouldRefuse"),
                   {pre.refusal->message()}) +
        "\n");
  } else {
    out(text(wouldChange ? "cli_wouldRewrite" : "cli_wouldChangeNothing") + "\n");
  }
  return failed ? 1 : 0;
}

}  // namespace fm::cli
