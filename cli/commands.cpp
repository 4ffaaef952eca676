#include "cli/commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "engine/backup_store.h"
#include "engine/backup_verdict.h"
#include "engine/checks.h"
#include "engine/exe_facts.h"
#include "engine/folder_guard.h"
#include "engine/operations.h"
#include "engine/parallel.h"
#include "engine/run_journal.h"
#include "engine/selected_root.h"
#include "engine/templates.h"
#include "engine/virtual_stores.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fonts.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/virtualization.h"

namespace fm::cli {

namespace {

using Json = nlohmann::ordered_json;

void out(std::string_view text) { writeText(Stream::kOut, text); }
void err(std::string_view text) { writeText(Stream::kErr, text); }

void outJson(const Json& document) {
  // ASCII only (other characters as \u escapes): PowerShell and other
  // readers then take the document right whatever code page they decode
  // a program's output with.
  out(document.dump(2, ' ', true, Json::error_handler_t::replace));
  out("\n");
}

// One updating line on standard error while templates are handled, only on a
// terminal.
class ProgressLine {
public:
  ProgressLine() : enabled_(isTerminal(Stream::kErr)) {}
  ~ProgressLine() { clear(); }

  void show(std::size_t index, std::size_t count, std::string_view name) {
    if (!enabled_) return;
    std::string line = "[" + std::to_string(index) + "/" + std::to_string(count) + "] " + std::string(name);
    const std::size_t length = line.size();
    if (length < shown_) line.append(shown_ - length, ' ');
    err("\r" + line);
    shown_ = length;
  }

  void clear() {
    if (!enabled_ || shown_ == 0) return;
    err("\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
  }

  engine::Progress callback() {
    return [this](std::size_t i, std::size_t n, std::string_view name) { show(i, n, name); };
  }

private:
  bool enabled_;
  std::size_t shown_ = 0;
};

// The outcome key of a run: the engine's, or "error" for a failure that has
// no catalogue text of its own (an error of the system, which its message
// names).
std::string outcomeKey(const std::string& key) { return key.empty() ? "error" : key; }

// A command that ends before its report (scan, backups): the error, or the
// document with its outcome, as apply and restore give theirs.
int fail(const Options& options, const Error& error) {
  if (options.json) {
    outJson(Json{{"folder", options.folder}, {"outcome", outcomeKey(error.key())}, {"error", error.message()}});
  } else {
    err(error.message() + "\n");
  }
  return 1;
}

int report(const Result<std::string>& result) {
  if (!result) {
    err(result.error().message() + "\n");
    return 1;
  }
  out(result.value() + "\n");
  return 0;
}

std::string text(std::string_view key) { return std::string(i18n::tr(key)); }

std::string presenceText(const std::optional<bool>& present) {
  if (!present) return text("cli_fontUnknown");
  return text(*present ? "cli_fontPresent" : "cli_fontMissing");
}

template <class T>
Json valueOrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// That writes into the folder would be redirected, as a line; empty when not.
std::string virtNoteLine() { return fileVirtualizationOn() ? std::string(i18n::tr("virtNote")) + "\n" : ""; }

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
                        {"text", engine::reasonText(reason, "en")}});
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
    lines += i18n::fill(i18n::tr("cli_storeProfile"), {store.user, static_cast<long long>(store.copies.size()),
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
  const bool running = engine::lisRunning();
  const bool busy = engine::operationRunning(root);
  Result<std::string> fingerprint = engine::coreFingerprint(root);
  if (!fingerprint) return fail(options, fingerprint.error());
  const FontPresence fonts = fontPresence();

  const std::vector<std::string> templates = engine::templateFiles(root);
  Json list = Json::array();
  std::int64_t total = 0, leftAlone = 0;
  bool failed = false;
  std::string lines;
  {
    // The templates are read on every thread, and told and listed in order.
    ProgressLine progress;
    engine::MemoryBudget budget;
    std::vector<std::optional<Result<engine::ReferenceTally>>> tallies(templates.size());
    engine::OrderedWork work;
    work.prepare = [&](std::size_t i) {
      tallies[i] = engine::tallyProblemFonts(templates[i], &budget);
      return true;
    };
    work.announce = [&](std::size_t i) { progress.show(i + 1, templates.size(), baseName(templates[i])); };
    work.finish = [](std::size_t, std::size_t end) { return end; };
    engine::runInOrder(templates.size(), work);
    for (std::size_t i = 0; i < templates.size(); ++i) {
      const std::string name = baseName(templates[i]);
      const Result<engine::ReferenceTally>& tally = *tallies[i];
      if (tally) {
        const engine::ReferenceTally& t = tally.value();
        total += t.references;
        leftAlone += t.leftAlone;
        list.push_back(Json{{"name", name},
                            {"references", t.references},
                            {"left_alone", t.leftAlone},
                            {"to_replace", t.references - t.leftAlone}});
        lines += "  " + name + "  " + std::to_string(t.references) +
                 (t.leftAlone > 0 ? "  " + i18n::fill(i18n::tr("cli_leftAlone"), {t.leftAlone}) : "") + "\n";
      } else {
        failed = true;
        const std::string message = i18n::fill(i18n::tr("readFail"), {name, tally.error()});
        list.push_back(Json{{"name", name}, {"error", message}});
        lines += "  " + name + "  " + message + "\n";
      }
    }
  }
  // What Apply Fix would end with in place of a rewrite, checked in the
  // order in which it checks: writes that would be redirected, PC LIS
  // running, no templates, a template it cannot read. Empty when it would go
  // on.
  std::string refusal;
  if (fileVirtualizationOn()) {
    refusal = "virtOn";
  } else if (running) {
    refusal = "runningFix";
  } else if (templates.empty()) {
    refusal = "noTemplate";
  } else if (failed) {
    refusal = "readFail";
  }
  const bool wouldChange = refusal.empty() && total > 0;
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
                 {"lis_running", running},
                 {"operation_running", busy},
                 {"core_fingerprint", fingerprint.value()},
                 {"fonts", Json{{"calibri", valueOrNull(fonts.calibri)},
                                {"arial", valueOrNull(fonts.arial)},
                                {"calibri_substitute", valueOrNull(fonts.calibriSubstitute)}}},
                 {"templates", list},
                 {"total_references", total},
                 {"total_left_alone", leftAlone},
                 {"total_to_replace", total - leftAlone},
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
  out(i18n::fill(i18n::tr("cli_running"), {text(running ? "cli_yes" : "cli_no")}) + "\n");
  if (busy) out(text("cli_operationRunning") + "\n");
  out(i18n::fill(i18n::tr("cli_fingerprint"), {fingerprint.value()}) + "\n");
  out(i18n::fill(i18n::tr("cli_fonts"), {presenceText(fonts.calibri), presenceText(fonts.arial)}) + "\n");
  if (fonts.calibriSubstitute) out(i18n::fill(i18n::tr("cli_fontSubstitute"), {*fonts.calibriSubstitute}) + "\n");
  out(i18n::fill(i18n::tr("cli_templates"), {static_cast<long long>(templates.size())}) + "\n" + lines);
  out(i18n::fill(i18n::tr("cli_references"), {total}) +
      (leftAlone > 0 ? "  " + i18n::fill(i18n::tr("cli_referencesLeftAlone"), {leftAlone}) : "") + "\n");
  if (leftAlone > 0) {
    out(i18n::fill(i18n::tr("cli_toReplace"), {total - leftAlone}) + "\n");
    out(text("cli_leftAloneNote") + "\n");
  }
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
  if (refusal == "virtOn" || refusal == "runningFix" || refusal == "noTemplate") {
    out(i18n::fill(i18n::tr(refusal == "noTemplate" ? "cli_wouldStop" : "cli_wouldRefuse"), {i18n::tr(refusal)}) +
        "\n");
  } else if (failed) {
    out(text("cli_wouldStopRead") + "\n");
  } else {
    out(text(wouldChange ? "cli_wouldRewrite" : "cli_wouldChangeNothing") + "\n");
  }
  return failed ? 1 : 0;
}

namespace {

// A path for the user, or null when there is none.
Json shownPath(const std::string& path) { return path.empty() ? Json(nullptr) : Json(nativePathText(path)); }
Json orNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

std::string messageOf(const Result<std::string>& result) {
  return result ? result.value() : result.error().message();
}

Json applyJson(const Options& options, const Result<std::string>& result, const engine::ApplyRecord& record) {
  Json list = Json::array();
  std::int64_t handled = 0;
  for (const engine::FixedTemplate& t : record.templates) {
    handled += t.handled;
    list.push_back(Json{{"name", t.name},
                        {"original", t.original},
                        {"patched", t.patched},
                        {"handled", t.handled},
                        {"put_back", t.putBack}});
  }
  return Json{{"folder", options.folder},
              {"outcome", outcomeKey(record.outcome)},
              {"message", messageOf(result)},
              {"core_fingerprint", orNull(record.coreFingerprint)},
              {"backup_folder", shownPath(record.backupFolder)},
              {"templates", list},
              {"total_handled", handled}};
}

Json restoreJson(const Options& options, const Result<std::string>& result, const engine::RestoreRecord& record) {
  Json list = Json::array();
  for (const engine::RestoredTemplate& t : record.templates) {
    list.push_back(Json{{"name", t.name}, {"restored", t.restored}});
  }
  Json passed = Json::array();
  for (const std::string& folder : record.passedThrough) passed.push_back(nativePathText(folder));
  return Json{{"folder", options.folder},
              {"outcome", outcomeKey(record.outcome)},
              {"message", messageOf(result)},
              {"core_fingerprint", orNull(record.coreFingerprint)},
              {"backup_folder", shownPath(record.backupFolder)},
              {"passed_through", passed},
              {"templates", list}};
}

// Runs an operation on the folder with the progress line, then writes its
// report or error, or with --json one document with what the run did.
template <class Record, class ToJson>
int runOperation(const Options& options, Result<std::string> (*operation)(const engine::Progress&, Record&),
                 ToJson toJson) {
  engine::setSelectedRoot(options.folder);
  Record record;
  // Waiting for another run's lock says so once, like the progress line
  // only on a terminal.
  if (isTerminal(Stream::kErr)) engine::setLockWaitNotice([] { err(std::string(i18n::tr("lockWait")) + "\n"); });
  ProgressLine progress;
  const Result<std::string> result = operation(progress.callback(), record);
  progress.clear();
  if (options.json) {
    outJson(toJson(options, result, record));
    return result ? 0 : 1;
  }
  return report(result);
}

}  // namespace

int runApply(const Options& options) {
  return runOperation<engine::ApplyRecord>(options, engine::applyFontmend, applyJson);
}

int runRestore(const Options& options) {
  return runOperation<engine::RestoreRecord>(options, engine::restoreFontmend, restoreJson);
}

namespace {

struct BackupLine {
  std::string folder;
  engine::Verdict verdict;
  bool restoreUses = false;    // Restore puts back this folder's copies
  bool passedThrough = false;  // Restore goes through it to an older one
  // An Apply Fix that did not finish: how many templates still hold its
  // rewrite; -1 for any other folder.
  long long stillRewritten = -1;
};

// Every folder of both search roots, newest first within each, judged as
// Restore judges it; the first usable one is where Restore starts, and the
// last folder of its chain the one whose copies it puts back.
// While a run works on the folder (busy), the folder it is filling shows as
// running, not as a run that did not finish.
std::vector<BackupLine> judgeBackupFolders(const std::string& root, const std::string& fingerprint, bool busy) {
  const std::vector<std::string> candidates = engine::candidateFolders(root, fingerprint);
  std::vector<BackupLine> lines;
  for (const std::string& searchRoot : engine::backupSearchRoots(root)) {
    Result<std::vector<DirEntry>> entries = listDir(searchRoot);
    if (!entries) continue;
    std::vector<std::string> names;
    for (const DirEntry& e : entries.value())
      if (e.isDir) names.push_back(e.name);
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const std::string& name : names) lines.push_back({joinPath(searchRoot, name), {}});
  }
  const std::vector<engine::UnfinishedRun> unfinished = engine::unfinishedRuns(root);
  const BackupLine* first = nullptr;  // the first usable one, in Restore's order
  for (BackupLine& line : lines) {
    const auto run = std::find_if(unfinished.begin(), unfinished.end(),
                                  [&](const engine::UnfinishedRun& u) { return u.folder == line.folder; });
    if (run != unfinished.end() && busy) {
      line.verdict.kind = engine::VerdictKind::kRunning;
      continue;
    }
    if (run != unfinished.end()) {
      line.verdict.kind = engine::VerdictKind::kUnfinished;
      line.stillRewritten = static_cast<long long>(run->stillRewritten);
      continue;
    }
    const auto at = std::find(candidates.begin(), candidates.end(), line.folder);
    if (at == candidates.end()) {
      line.verdict.kind = engine::VerdictKind::kOtherCoreFiles;
      continue;
    }
    line.verdict = engine::judgeBackup(root, line.folder, fingerprint, candidates);
    if (first == nullptr && line.verdict.kind == engine::VerdictKind::kUsable) first = &line;
  }
  // Marked once every folder is judged: the chain's older folders come later
  // in the list.
  if (first != nullptr) {
    const std::vector<std::string> chain = first->verdict.chain;
    for (BackupLine& other : lines) {
      const auto link = std::find(chain.begin(), chain.end(), other.folder);
      if (link == chain.end()) continue;
      other.restoreUses = link + 1 == chain.end();
      other.passedThrough = !other.restoreUses;
      if (link != chain.begin()) other.verdict = {engine::VerdictKind::kChained, baseName(*(link - 1)), {}, {}, {}};
    }
  }
  return lines;
}

// The detail of a line in the language lang: for a backup whose copies could
// not all be verified and for an Apply Fix that did not finish, a catalogue
// text (English for JSON, which is for scripts).
std::string detailOf(const BackupLine& line, std::string_view lang) {
  if (line.stillRewritten >= 0) {
    return i18n::fill(i18n::lookup(i18n::catalogue(), lang, "cli_unfinished"), {line.stillRewritten});
  }
  if (line.verdict.unverified.empty()) return line.verdict.detail;
  return i18n::fill(i18n::lookup(i18n::catalogue(), lang, "cli_copiesNotVerified"), {joinNames(line.verdict.unverified)});
}

}  // namespace

int runBackups(const Options& options) {
  const std::string& root = options.folder;
  if (Status valid = engine::validateRoot(root); !valid) return fail(options, valid.error());
  const bool busy = engine::operationRunning(root);
  Result<std::string> fingerprint = engine::coreFingerprint(root);
  if (!fingerprint) return fail(options, fingerprint.error());

  Json list = Json::array();
  std::string lines;
  for (const BackupLine& line : judgeBackupFolders(root, fingerprint.value(), busy)) {
    const std::string word(engine::verdictName(line.verdict.kind));
    const std::string detail = detailOf(line, i18n::currentLang());
    const std::string shown = nativePathText(line.folder);
    list.push_back(Json{{"path", shown},
                        {"verdict", word},
                        {"detail", detailOf(line, "en")},
                        {"restore_uses", line.restoreUses},
                        {"restore_passes_through", line.passedThrough},
                        {"copies_verified", line.verdict.unverified.empty()},
                        {"still_rewritten", line.stillRewritten >= 0 ? Json(line.stillRewritten) : Json(nullptr)}});
    lines += shown + "  " + word + (detail.empty() ? "" : ": " + detail) +
             (line.restoreUses ? "  " + text("cli_restoreUses") : "") +
             (line.passedThrough ? "  " + text("cli_restorePassesThrough") : "") + "\n";
  }
  if (options.json) {
    outJson(Json{{"folder", root},
                 {"core_fingerprint", fingerprint.value()},
                 {"backups", list},
                 {"writes_redirected", fileVirtualizationOn()},
                 {"operation_running", busy}});
  } else {
    if (busy) out(text("cli_operationRunning") + "\n");
    out(lines.empty() ? text("cli_noBackups") + "\n" : lines);
    out(virtNoteLine());
  }
  return 0;
}

int reportUsageError(const Options& options, const std::string& key, const std::string& arg) {
  const std::string message = i18n::fill(i18n::tr(key), {arg});
  if (options.json) {
    outJson(Json{{"outcome", "usage"}, {"error", message}});
  } else {
    err("fontmend: " + message + "\n" + text("cli_usage") + "\n");
  }
  return 2;
}

}  // namespace fm::cli
