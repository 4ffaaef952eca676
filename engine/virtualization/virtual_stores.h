#pragma once
// The VirtualStore copies of a PC LIS folder's templates in every user
// profile of the PC. A PC LIS that Windows runs with file virtualization
// (exe_facts.h) reads, for each user who starts it without elevation, that
// user's copy of a template first: the copies are what PC LIS wrote when
// the user saved a report layout, may hold the lab's own edits, and are what
// that user prints from. Apply Fix rewrites only the folder's own templates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/virtualization/lis_virtualization.h"
#include "platform/result.h"

namespace fm::engine {

struct StoreCopy {
  std::string name;                        // file name
  std::optional<std::int64_t> references;  // Calibri references (every letter case); none: cannot be read
  std::string error;                       // why it cannot be read (readFail's text)
  bool differs = false;  // differs from the folder's template of that name, or that is missing
};

struct UserStore {
  std::string user;                 // the profile's name
  std::string sid;                  // the account's SID; empty: the running account (HKCU)
  std::string folder;               // the store's copy of files\template
  std::optional<Error> unreadable;  // the folder is there and cannot be listed
  std::vector<StoreCopy> copies;    // its files, in the system's order

  std::int64_t namingCalibri() const;
  std::int64_t differing() const;
};

// One user's store: the files in folder (the VirtualStore's copy of root's
// files\template), each counted as the scan counts and compared with root's
// template of the same name. A folder that is not there gives no copies; one
// that is there and cannot be listed gives unreadable.
UserStore inspectStore(std::string_view root, std::string user, std::string folder, std::string sid = {});

// The stores of every user profile of the PC (platform/virtualization.h),
// those with copies or that cannot be read; and, where the running account
// is not among the listed profiles, its own store too. Each store is the
// VirtualStore's copy of root's real path.
std::vector<UserStore> userStores(std::string_view root);

// How Windows runs PC LIS for each store's user (judgeUser with that user's
// own compatibility layers), in the stores' order.
std::vector<Judgement> judgeStoreUsers(const LisFacts& facts, const std::vector<UserStore>& stores);

// Where Apply Fix does not reach: the users whose copies name Calibri and
// whose PC LIS Windows runs with file virtualization (notReached), or for
// whom that cannot be told (mayNotReach). judgements is judgeStoreUsers'.
struct FixReach {
  std::vector<std::string> notReached;
  std::vector<std::string> mayNotReach;
};
FixReach fixReach(const std::vector<UserStore>& stores, const std::vector<Judgement>& judgements);

// The lines that say so (virtNotReached, virtMayNotReach), one per list
// that is not empty, joined by an empty line; else empty.
std::string notReachedNote(const FixReach& reach);
// The same for root's LIS.exe, this PC and every user's store.
std::string notReachedNote(std::string_view root);

// An outcome of Apply Fix with what notReachedNote says after it, when it
// says anything.
Message withNotReachedNote(std::string_view root, Message report);

}  // namespace fm::engine
