#pragma once
// What fontmend scan shows of an installation, decided here once: the
// templates as Apply Fix will meet them and what it would do with them (its
// own preflight), the runs that did not finish, whether an operation works
// on the folder now, and how Windows runs PC LIS for each user and whether
// the fix reaches them. The front end only prints the value. Reads only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/run_journal.h"
#include "engine/operations/apply_preflight.h"
#include "engine/virtualization/lis_virtualization.h"
#include "engine/virtualization/virtual_stores.h"
#include "platform/fonts.h"
#include "platform/result.h"

namespace fm::engine {

// What Apply Fix would do, as the scan words it.
enum class ScanOutcome {
  kWouldRewrite,        // it would back up and rewrite the templates
  kWouldChangeNothing,  // nothing to replace: noNeed
  kWouldStopAtRead,     // a template cannot be read (readFail): it stops there
  kWouldStop,           // no template at all (noTemplate)
  kWouldRefuse,         // any other refusal, in preflight.refusal
};

// A store's user whose PC LIS Windows runs otherwise than the machine-wide
// answer says, with the reasons of that user's own.
struct StoreUser {
  Judgement judgement;
  std::vector<Reason> ownReasons;  // empty where the answer is the machine's
};

struct FolderScan {
  bool operationRunning = false;  // an Apply Fix or Restore works on the folder now
  std::string fingerprint;
  FontPresence fonts;
  ApplyPreflight preflight;    // with every template read
  std::int64_t leftAlone = 0;  // preflight.references - preflight.toReplace
  // The scan fails (exit status 1): a template cannot be read, or its name
  // leaves no room for its temporary file (nameTooLong), so that it cannot
  // be fixed as it stands.
  bool fails = false;
  ScanOutcome outcome = ScanOutcome::kWouldChangeNothing;
  bool writesRedirected = false;  // file virtualization on for this process
  std::vector<std::string> virtualStoreCopies;
  LisFacts lis;
  Judgement machine;  // how Windows runs PC LIS for a user without own settings
  std::vector<UserStore> stores;
  std::vector<StoreUser> storeUsers;  // in the stores' order
  FixReach reach;
  // The running account's own PC LIS runs without file virtualization while
  // virtualStoreCopies are there: copies it never reads.
  bool copiesNeverRead = false;
  // The runs that did not finish, with how many templates still hold their
  // rewrite; none while an operation works on the folder (the folder it
  // fills is not one).
  std::vector<UnfinishedRun> unfinished;
};

// The scan of the installation at root. progress is told per template read.
// Errors: validateRoot's, the core fingerprint's.
Result<FolderScan> scanFolder(std::string_view root, const Progress& progress = nullptr);

// What Apply Fix would do after that preflight.
ScanOutcome scanOutcome(const ApplyPreflight& preflight);

// The reasons of a user's judgement that the machine-wide one does not
// give: those of the user's own settings, or all when the answer differs;
// none where the answers agree.
std::vector<Reason> ownReasons(const Judgement& user, const Judgement& machine);

}  // namespace fm::engine
