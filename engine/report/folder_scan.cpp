#include "engine/report/folder_scan.h"

#include "engine/install/checks.h"
#include "engine/operations/folder_guard.h"
#include "platform/virtualization.h"

namespace fm::engine {

std::vector<Reason> ownReasons(const Judgement& user, const Judgement& machine) {
  if (user.answer == machine.answer) return {};
  std::vector<Reason> own;
  for (const Reason& reason : user.reasons) {
    if (reason.fact().find("User") != std::string_view::npos) own.push_back(reason);
  }
  return own.empty() ? user.reasons : own;
}

ScanOutcome scanOutcome(const ApplyPreflight& preflight) {
  if (!preflight.refusal) {
    return preflight.wouldRewrite() ? ScanOutcome::kWouldRewrite : ScanOutcome::kWouldChangeNothing;
  }
  if (preflight.refusal->kind() == Kind::readFail) return ScanOutcome::kWouldStopAtRead;
  if (preflight.refusal->kind() == Kind::noTemplate) return ScanOutcome::kWouldStop;
  return ScanOutcome::kWouldRefuse;
}

Result<FolderScan> scanFolder(std::string_view root, const Progress& progress) {
  if (Status valid = validateRoot(root); !valid) return valid.error();
  FolderScan scan;
  scan.operationRunning = operationRunning(root);
  Result<std::string> fingerprint = coreFingerprint(root);
  if (!fingerprint) return fingerprint.error();
  scan.fingerprint = std::move(fingerprint).value();
  scan.fonts = fontPresence();

  // The templates as Apply Fix will meet them (after the undo of a run that
  // did not finish), and what it would do: its own preflight.
  scan.preflight = preflightApply(root, progress, true);
  const ApplyPreflight& pre = scan.preflight;
  scan.leftAlone = pre.references - pre.toReplace;
  for (const Result<ReferenceTally>& tally : pre.tallies) scan.fails = scan.fails || !tally;
  if (pre.refusal && pre.refusal->kind() == Kind::nameTooLong) scan.fails = true;
  scan.outcome = scanOutcome(pre);

  scan.writesRedirected = fileVirtualizationOn();
  scan.virtualStoreCopies = virtualStoreCopies(root);
  scan.lis = gatherLisFacts(root);
  scan.machine = judgeMachine(scan.lis);
  scan.stores = userStores(root);
  const std::vector<Judgement> judgements = judgeStoreUsers(scan.lis, scan.stores);
  for (const Judgement& judgement : judgements)
    scan.storeUsers.push_back({judgement, ownReasons(judgement, scan.machine)});
  // The users whose PC LIS prints from copies that Apply Fix does not
  // reach, or may.
  scan.reach = fixReach(scan.stores, judgements);
  // How Windows runs the running account's own PC LIS.
  const Judgement own = judgeUser(scan.lis, userCompatLayers({}, scan.lis.program));
  scan.copiesNeverRead = own.answer == Answer::kNo && !scan.virtualStoreCopies.empty();
  // While a run works on the folder, a folder with a journal and no
  // manifest is the one it fills (it undid every cut-off run before it
  // began).
  if (!scan.operationRunning) scan.unfinished = pre.undo.unfinished;
  return scan;
}

}  // namespace fm::engine
