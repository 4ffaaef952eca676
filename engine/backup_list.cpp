/*
 * Lists the folders of every search root, gives each a verdict, then marks the chain that starts
 * at the first usable one. Unfinished runs are sorted out before the candidate test, so they never
 * reach judgeBackup. The marking needs a second pass, because a chain points at folders judged
 * later.
 */
#include "engine/backup_list.h"

#include <algorithm>
#include <functional>

#include "engine/backup_store.h"
#include "engine/run_journal.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::engine {

std::vector<JudgedBackup> judgeBackupFolders(std::string_view root, std::string_view fingerprint, bool busy) {
  const std::vector<std::string> candidates = candidateFolders(root, fingerprint);
  std::vector<JudgedBackup> lines;
  for (const std::string& searchRoot : backupSearchRoots(root)) {
    Result<std::vector<DirEntry>> entries = listDir(searchRoot);
    // A search root that cannot be listed is skipped, and the others still count.
    if (!entries) continue;
    std::vector<std::string> names;
    for (const DirEntry& e : entries.value())
      if (e.isDir) names.push_back(e.name);
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const std::string& name : names) lines.push_back({joinPath(searchRoot, name), {}});
  }
  const std::vector<UnfinishedRun> unfinished = unfinishedRuns(root);
  const JudgedBackup* first = nullptr;  // the first usable one, in Restore's order
  for (JudgedBackup& line : lines) {
    // Folders are matched by exact path text, here and against candidates and chain, so all must
    // spell a path alike.
    const auto run = std::find_if(unfinished.begin(), unfinished.end(),
                                  [&](const UnfinishedRun& u) { return u.folder == line.folder; });
    if (run != unfinished.end() && busy) {
      line.verdict.kind = VerdictKind::kRunning;
      continue;
    }
    if (run != unfinished.end()) {
      line.verdict.kind = VerdictKind::kUnfinished;
      line.stillRewritten = static_cast<long long>(run->stillRewritten);
      continue;
    }
    const auto at = std::find(candidates.begin(), candidates.end(), line.folder);
    if (at == candidates.end()) {
      line.verdict.kind = VerdictKind::kOtherCoreFiles;
      continue;
    }
    line.verdict = judgeBackup(root, line.folder, fingerprint, candidates);
    // The pointer stays valid because lines no longer grows once judging starts.
    if (first == nullptr && line.verdict.kind == VerdictKind::kUsable) first = &line;
  }
  // Marked once every folder is judged: the chain's older folders come later
  // in the list.
  if (first != nullptr) {
    const std::vector<std::string> chain = first->verdict.chain;
    for (JudgedBackup& other : lines) {
      const auto link = std::find(chain.begin(), chain.end(), other.folder);
      if (link == chain.end()) continue;
      // For a chain A, B, C, only C gets restoreUses, while A and B are passed through; a chain of
      // one marks its own folder.
      other.restoreUses = link + 1 == chain.end();
      other.passedThrough = !other.restoreUses;
      if (link != chain.begin()) other.verdict = {VerdictKind::kChained, baseName(*(link - 1)), {}, {}, {}};
    }
  }
  return lines;
}

}  // namespace fm::engine
