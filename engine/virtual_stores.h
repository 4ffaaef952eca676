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

#include "engine/exe_facts.h"
#include "platform/result.h"

namespace fm::engine {

struct StoreCopy {
  std::string name;                      // file name
  std::optional<std::int64_t> references;  // Calibri references (every letter case); none: cannot be read
  std::string error;                     // why it cannot be read (readFail's text)
  bool differs = false;                  // differs from the folder's template of that name, or that is missing
};

struct UserStore {
  std::string user;    // the profile's name
  std::string folder;  // the store's copy of files\template
  std::optional<Error> unreadable;  // the folder is there and cannot be listed
  std::vector<StoreCopy> copies;    // its files, in the system's order

  std::int64_t namingCalibri() const;
  std::int64_t differing() const;
};

// One user's store: the files in folder (the VirtualStore's copy of root's
// files\template), each counted as the scan counts and compared with root's
// template of the same name. A folder that is not there gives no copies; one
// that is there and cannot be listed gives unreadable.
UserStore inspectStore(std::string_view root, std::string user, std::string folder);

// The stores of every user profile of the PC (platform/virtualization.h),
// those with copies or that cannot be read; and, where the running account
// is not among the listed profiles, its own store too.
std::vector<UserStore> userStores(std::string_view root);

// The users whose copies name Calibri.
std::vector<std::string> usersWithCalibri(const std::vector<UserStore>& stores);

// The line that says where Apply Fix does not reach (virtNotReached): when
// Windows runs PC LIS (facts of its LIS.exe) with file virtualization and
// some user's copies name Calibri; else empty.
std::string notReachedNote(const ExeFacts& lis, const std::vector<UserStore>& stores);
// The same for root's LIS.exe and every user's store.
std::string notReachedNote(std::string_view root);

// An outcome text of Apply Fix with notReachedNote after it, when there is one.
std::string withNotReachedNote(std::string_view root, std::string report);

}  // namespace fm::engine
