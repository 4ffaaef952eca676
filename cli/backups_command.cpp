// fontmend backups: every backup folder, judged as Restore judges it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/backup_store.h"
#include "engine/backup_verdict.h"
#include "engine/checks.h"
#include "engine/folder_guard.h"
#include "engine/run_journal.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/virtualization.h"

namespace fm::cli {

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
std::vector<BackupLine> judgeBackupFolders(const std::string& root, const std::string& fingerprint,
                                           bool busy) {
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
      if (link != chain.begin())
        other.verdict = {engine::VerdictKind::kChained, baseName(*(link - 1)), {}, {}, {}};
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
  return i18n::fill(i18n::lookup(i18n::catalogue(), lang, "cli_copiesNotVerified"),
                    {joinNames(line.verdict.unverified)});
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
    list.push_back(
        Json{{"path", shown},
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

}  // namespace fm::cli
