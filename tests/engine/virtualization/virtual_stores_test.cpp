// One user's VirtualStore copies of the templates, judged against the
// folder's own templates (where Apply Fix does not reach:
// lis_virtualization_test.cpp).
#include <gtest/gtest.h>

#include "engine/virtualization/virtual_stores.h"
#include "i18n/say.h"
#include "platform/env.h"
#include "platform/path.h"
#include "tests/support/install.h"

namespace fm::engine {
namespace {

// The pointer leads into store.copies, so it holds only while that store lives unchanged. A lookup
// by name keeps the test free of the order in which the copies are found.
const StoreCopy* find(const UserStore& store, std::string_view name) {
  for (const StoreCopy& copy : store.copies)
    if (copy.name == name) return &copy;
  return nullptr;
}

TEST(VirtualStores, EachCopyCountedAndComparedWithTheFoldersTemplate) {
  test::Install install;
  install.addTemplate("same.tpf", 2);
  install.addTemplate("edited.tpf", 0);
  const std::string store = joinPath(install.root(), "profile", "files", "template");
  test::writeFile(joinPath(store, "same.tpf"), install.read("same.tpf"));
  // The folder's edited.tpf has 0 references and this copy 3. The 3 expected below shows that the
  // count comes from the copy.
  test::writeFile(joinPath(store, "edited.tpf"), test::templateBytes(3, "the lab's own layout"));
  test::writeFile(joinPath(store, "only-here.tpf"), test::templateBytes(0, "saved by the user"));
  test::writeFile(joinPath(store, "broken.tpf"), "not an archive");
  // A template one folder down, which would make a fifth copy if subfolders were searched.
  test::writeFile(joinPath(store, "sub", "x.tpf"), test::templateBytes(1));

  const UserStore found = inspectStore(install.root(), "lab1", store);
  EXPECT_EQ(found.user, "lab1");
  EXPECT_FALSE(found.unreadable);
  ASSERT_EQ(found.copies.size(), 4u) << "files only, folders left out";
  const StoreCopy* same = find(found, "same.tpf");
  const StoreCopy* edited = find(found, "edited.tpf");
  const StoreCopy* onlyHere = find(found, "only-here.tpf");
  const StoreCopy* broken = find(found, "broken.tpf");
  // Fatal, because the lines below dereference all four pointers.
  ASSERT_TRUE(same && edited && onlyHere && broken);
  EXPECT_EQ(same->references, 2);
  EXPECT_FALSE(same->differs);
  EXPECT_EQ(edited->references, 3);
  EXPECT_TRUE(edited->differs);
  EXPECT_EQ(onlyHere->references, 0);
  EXPECT_TRUE(onlyHere->differs) << "a copy without a template of its name in the folder";
  EXPECT_FALSE(broken->references);
  EXPECT_EQ(broken->error.kind(), Kind::readFail);
  EXPECT_EQ(i18n::say(broken->error, "en").rfind("Failed to read template broken.tpf: ", 0), 0u)
      << i18n::say(broken->error, "en");
  // Counts copies, not references: same.tpf with 2 and edited.tpf with 3 make 2, not 5.
  EXPECT_EQ(found.namingCalibri(), 2);
  // edited.tpf, only-here.tpf and broken.tpf: a copy that cannot be read counts as differing.
  EXPECT_EQ(found.differing(), 3);
}

TEST(VirtualStores, AStoreThatIsNotThereOrCannotBeRead) {
  test::Install install;
  const UserStore none =
      inspectStore(install.root(), "lab1", joinPath(install.root(), "no", "such", "store"));
  // A store that does not exist is an ordinary result, with no copies and no error.
  EXPECT_FALSE(none.unreadable);
  EXPECT_TRUE(none.copies.empty());
  // A file where the store's folder should be: there, and not readable as a
  // folder (as another user's profile is to a standard user).
  const std::string blocked = joinPath(install.root(), "blocked");
  test::writeFile(blocked, "a file");
  const UserStore unreadable = inspectStore(install.root(), "lab2", blocked);
  ASSERT_TRUE(unreadable.unreadable);
  // Only the start is compared, as the system's own words follow the colon.
  EXPECT_EQ(i18n::say(*unreadable.unreadable).rfind("open " + nativePathText(blocked) + ": ", 0), 0u)
      << i18n::say(*unreadable.unreadable);
}

}  // namespace
}  // namespace fm::engine
