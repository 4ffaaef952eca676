/*
 * Finds each user's redirected copies of root's files\template, counts the Calibri references in
 * them, compares them with the folder's own templates, and names the users whose copies a fix of
 * that folder leaves in use. userStores collects the stores through inspectStore, judgeStoreUsers
 * gives one Judgement per store, and fixReach pairs the two lists by index, so both must come from
 * the same userStores result in the same order. The note functions at the end run that whole chain
 * and put it into words.
 */
#include "engine/virtualization/virtual_stores.h"

#include <algorithm>

#include "engine/install/checks.h"
#include "engine/rewrite/templates.h"
#include "engine/virtualization/exe_facts.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/virtualization.h"

namespace fm::engine {

// Counts files, not references: copies with 3, 0 and unreadable references give 1, since an
// unreadable one has no value to test.
std::int64_t UserStore::namingCalibri() const {
  return std::count_if(copies.begin(), copies.end(),
                       [](const StoreCopy& c) { return c.references && *c.references > 0; });
}

std::int64_t UserStore::differing() const {
  return std::count_if(copies.begin(), copies.end(), [](const StoreCopy& c) { return c.differs; });
}

UserStore inspectStore(std::string_view root, std::string user, std::string folder, std::string sid) {
  UserStore store{std::move(user), std::move(sid), std::move(folder), std::nullopt, {}};
  Result<std::vector<DirEntry>> entries = listDir(store.folder);
  if (!entries) {
    // A missing folder is ordinary for a user with no redirected templates, so it sets no error,
    // and userStores then drops the store. Other errors are kept so that the user still shows up.
    if (!isNotFoundCode(entries.error().code())) store.unreadable = entries.error();
    return store;
  }
  for (const DirEntry& entry : entries.value()) {
    if (entry.isDir) continue;
    StoreCopy copy{entry.name, std::nullopt, {}, true};
    const std::string path = joinPath(store.folder, entry.name);
    Result<std::int64_t> count = countProblemFonts(path);
    if (count) {
      copy.references = count.value();
    } else {
      copy.error = i18n::fill(i18n::tr("readFail"), {entry.name, count.error()});
    }
    Result<std::string> mine = fileHash(path);
    Result<std::string> real = fileHash(joinPath(templateFolder(root), entry.name));
    // A hash that fails on either side counts as a difference, which covers a name the folder has
    // no template for. The order of the tests keeps value() from being called on a failed Result.
    copy.differs = !mine || !real || mine.value() != real.value();
    store.copies.push_back(std::move(copy));
  }
  return store;
}

std::vector<UserStore> userStores(std::string_view root) {
  std::vector<UserStore> stores;
  std::vector<std::string> seen;
  const auto look = [&](std::string user, const std::string& store, std::string sid) {
    if (store.empty()) return;
    const std::string folder = joinPath(store, "files", "template");
    // The listed profiles are looked at first, so when the running account is among them, its
    // entry with a SID stays and the later one without is dropped here.
    if (std::find(seen.begin(), seen.end(), folder) != seen.end()) return;
    seen.push_back(folder);
    UserStore found = inspectStore(root, std::move(user), folder, std::move(sid));
    if (found.unreadable || !found.copies.empty()) stores.push_back(std::move(found));
  };
  for (const UserProfile& profile : userProfiles()) {
    look(profile.name, profileVirtualStoreFolder(profile.folder, root), profile.sid);
  }
  // The running account's own store, where its profile is not listed under
  // the same path (a redirected or roaming AppData).
  look(getEnv("USERNAME").value_or(""), virtualStoreFolder(root), {});
  return stores;
}

std::vector<Judgement> judgeStoreUsers(const LisFacts& facts, const std::vector<UserStore>& stores) {
  std::vector<Judgement> judgements;
  for (const UserStore& store : stores) {
    // Off Windows no layers are looked up and judgeUser gets the default ones.
    const CompatLayers layers =
        facts.system.windows ? userCompatLayers(store.sid, facts.program) : CompatLayers{};
    judgements.push_back(judgeUser(facts, layers));
  }
  return judgements;
}

FixReach fixReach(const std::vector<UserStore>& stores, const std::vector<Judgement>& judgements) {
  FixReach reach;
  // Counts of 2, 0 and 1 with answers yes, yes and unknown put the first user in notReached, the
  // third in mayNotReach and the second in neither; kNo adds nobody.
  for (std::size_t i = 0; i < stores.size() && i < judgements.size(); ++i) {
    if (stores[i].namingCalibri() == 0) continue;
    if (judgements[i].answer == Answer::kYes) reach.notReached.push_back(stores[i].user);
    if (judgements[i].answer == Answer::kUnknown) reach.mayNotReach.push_back(stores[i].user);
  }
  return reach;
}

std::string notReachedNote(const FixReach& reach) {
  const auto names = [](const std::vector<std::string>& users) {
    std::string joined;
    for (const std::string& user : users) joined += (joined.empty() ? "" : ", ") + user;
    return joined;
  };
  std::string note;
  if (!reach.notReached.empty()) note = i18n::fill(i18n::tr("virtNotReached"), {names(reach.notReached)});
  if (!reach.mayNotReach.empty()) {
    if (!note.empty()) note += "\r\n\r\n";
    note += i18n::fill(i18n::tr("virtMayNotReach"), {names(reach.mayNotReach)});
  }
  return note;
}

std::string notReachedNote(std::string_view root) {
  const std::vector<UserStore> stores = userStores(root);
  // Without stores the note is empty, so the facts about LIS.exe and the system need not be
  // gathered.
  if (stores.empty()) return {};
  const LisFacts facts = gatherLisFacts(root);
  return notReachedNote(fixReach(stores, judgeStoreUsers(facts, stores)));
}

Message withNotReachedNote(std::string_view root, Message report) {
  const std::vector<UserStore> stores = userStores(root);
  if (stores.empty()) return report;
  const FixReach reach = fixReach(stores, judgeStoreUsers(gatherLisFacts(root), stores));
  const auto names = [](const std::vector<std::string>& users) {
    std::string joined;
    for (const std::string& user : users) joined += (joined.empty() ? "" : ", ") + user;
    return joined;
  };
  // then gives a new Message from the moved report, so it must be assigned back before the next
  // list is added.
  if (!reach.notReached.empty())
    report = std::move(report).then(Message(Kind::virtNotReached, {names(reach.notReached)}));
  if (!reach.mayNotReach.empty())
    report = std::move(report).then(Message(Kind::virtMayNotReach, {names(reach.mayNotReach)}));
  return report;
}

}  // namespace fm::engine
