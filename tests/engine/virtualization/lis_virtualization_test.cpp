// The decision whether Windows runs PC LIS with file virtualization, as one
// table of facts (the image, the PC, the compatibility layers, the folder)
// and the answer with the facts that decide it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/virtualization/lis_virtualization.h"
#include "engine/virtualization/virtual_stores.h"
#include "i18n/say.h"

namespace fm::engine {
namespace {

using State = RegistryDword::State;

// A value that was read, whatever its number, so that a set 0 stays apart from a value that is not
// there or cannot be read.
RegistryDword dword(std::uint32_t value) { return {State::kSet, value, {}}; }
// Not set is a state of its own. The table expects luaDefault and virtDefault with kYes for it,
// where dword(0) gives luaOff or virtOff with kNo, so the 0 held here must not be taken as a
// setting.
const RegistryDword kAbsent{State::kAbsent, 0, {}};
// The error travels with the value: the reason luaUnreadable is expected to end in this very text.
// The 0 beside it means nothing, and the answer becomes kUnknown unless another fact has already
// decided.
const RegistryDword kRefused{State::kUnreadable, 0, Error::detail("read HKLM\\...: Access is denied.")};

// Takes the raw text of the layers, several words in one string, as in "~ RUNASADMIN WIN7RTM".
CompatLayers layers(std::string text) { return {CompatLayers::State::kSet, std::move(text), {}}; }
// Default-constructed, and expected to count as known to hold no RUNASADMIN: the table gets
// noAdminUser from it.
const CompatLayers kNoLayers{};
// Unlike kNoLayers this leaves the question open, so facts that otherwise say yes give kUnknown.
const CompatLayers kNotLoaded{CompatLayers::State::kNotLoaded, {}, {}};

// A 32-bit x86 program asking for no level.
ExeFacts x86() {
  ExeFacts f;
  f.executable = true;
  f.machine = kMachineI386;
  return f;
}
// The machine field stays the same as in a 32-bit program, so only the .NET fields tell the two
// apart. How such an image runs depends on the PC, which is why the table tries it with x64, x86,
// arm64 and no Windows at all.
ExeFacts anyCpu() {
  ExeFacts f = x86();
  f.dotNet = true;
  f.clrMajor = 2;
  f.clrMinor = 5;
  f.ilOnly = true;
  return f;
}
// One number apart from anyCpu(): CLR header 2.0 instead of 2.5. That alone turns the answer on
// 64-bit Windows from kNo to kYes, as a .NET 1.x program runs as 32-bit there.
ExeFacts dotNet1() {
  ExeFacts f = anyCpu();
  f.clrMinor = 0;
  return f;
}
ExeFacts x64() {
  ExeFacts f = x86();
  f.machine = kMachineAmd64;
  f.pe32Plus = true;
  return f;
}
// Both manifests exist here, and std::nullopt means one that asks for no level. That differs from
// "", a level without a value (levelMissing), and from x86(), which sets neither manifest
// (noManifest).
ExeFacts withManifests(std::optional<std::string> inside, std::optional<std::string> beside) {
  ExeFacts f = x86();
  f.embedded = ManifestFacts{std::move(inside), std::nullopt};
  f.external = ManifestFacts{std::move(beside), std::nullopt};
  return f;
}

// Windows' defaults on a 64-bit PC, PC LIS under Program Files (x86).
LisFacts defaults(ExeFacts image = x86()) {
  // Every fact here speaks for virtualization, so a case needs to change only what it tests.
  // preferExternalManifest and the layers for all users stay as constructed.
  LisFacts facts;
  facts.program = "C:\\Program Files (x86)\\PC LIS\\LIS.exe";
  facts.image = std::move(image);
  facts.system.windows = true;
  facts.system.nativeMachine = "x64";
  facts.system.enableLua = dword(1);
  facts.system.enableVirtualization = dword(1);
  facts.system.protectedFolders = {"C:\\Program Files", "C:\\Program Files (x86)", "C:\\Windows",
                                   "C:\\ProgramData"};
  // The cases about the folder change this path and leave facts.program alone, so the two may
  // disagree there: the judgement has to rest on the real path.
  facts.folder.realPath = "C:\\Program Files (x86)\\PC LIS";
  return facts;
}

// Keeps the order and any duplicates, so comparing the result with a case's list also fails on a
// reason too many, missing or out of place.
std::vector<std::string> deciding(const Judgement& judgement) {
  std::vector<std::string> facts;
  for (const Reason& r : judgement.reasons) facts.push_back(std::string(r.fact()));
  return facts;
}

// Each case starts from facts that give kYes and changes a few. A kYes on Windows lists all seven
// supporting facts, while a kNo or kUnknown lists only the one or two that decide, so the list
// shows which fact won.
TEST(LisVirtualization, FactsToAnswer) {
  struct Case {
    const char* what;
    LisFacts facts;
    CompatLayers user;
    Answer expected;
    std::vector<std::string> reasons;  // the facts shown, in order
  };
  // Takes the facts by value, so a change made for one case cannot leak into another.
  const auto with = [](LisFacts facts, auto change) {
    change(facts);
    return facts;
  };
  // The order is part of what is checked: image, manifest, the two system values, layers for all
  // users, folder, and this user's layers last.
  const std::vector<std::string> allOn = {"image32",    "noManifest",      "luaOn",      "virtOn",
                                          "noAdminAll", "folderProtected", "noAdminUser"};
  // A definite no wins over a fact that cannot be read. A 64-bit image with EnableLUA unreadable
  // is kNo with image64 alone, and RUNASADMIN for all users is kNo even when this user's hive is
  // not loaded.
  const Case cases[] = {
      // The image.
      {"32-bit, no manifest, Windows' defaults", defaults(), kNoLayers, Answer::kYes, allOn},
      {"64-bit", defaults(x64()), kNoLayers, Answer::kNo, {"image64"}},
      {"any CPU on 64-bit Windows", defaults(anyCpu()), kNoLayers, Answer::kNo, {"anyCpu64"}},
      {"any CPU on 32-bit Windows",
       with(defaults(anyCpu()), [](LisFacts& f) { f.system.nativeMachine = "x86"; }),
       kNoLayers,
       Answer::kYes,
       {"anyCpu32", "noManifest", "luaOn", "virtOn", "noAdminAll", "folderProtected", "noAdminUser"}},
      {"any CPU on ARM64 Windows",
       with(defaults(anyCpu()), [](LisFacts& f) { f.system.nativeMachine = "arm64"; }),
       kNoLayers,
       Answer::kNo,
       {"anyCpu64"}},
      {".NET 1.x on 64-bit Windows",
       defaults(dotNet1()),
       kNoLayers,
       Answer::kYes,
       {"dotNet1", "noManifest", "luaOn", "virtOn", "noAdminAll", "folderProtected", "noAdminUser"}},
      {"asInvoker inside",
       defaults(withManifests("asInvoker", std::nullopt)),
       kNoLayers,
       Answer::kNo,
       {"level"}},
      {"a level without a value",
       defaults(withManifests("", std::nullopt)),
       kNoLayers,
       Answer::kUnknown,
       {"levelMissing"}},
      // Which manifest: inside, unless the PC prefers the file beside it.
      {"no level inside, asInvoker beside",
       defaults(withManifests(std::nullopt, "asInvoker")),
       kNoLayers,
       Answer::kYes,
       {"image32", "noLevel", "luaOn", "virtOn", "noAdminAll", "folderProtected", "noAdminUser"}},
      {"PreferExternalManifest 1: the file beside decides",
       with(defaults(withManifests(std::nullopt, "asInvoker")),
            [](LisFacts& f) { f.system.preferExternalManifest = dword(1); }),
       kNoLayers,
       Answer::kNo,
       {"preferExternal", "level"}},
      {"PreferExternalManifest unreadable, the two differ",
       with(defaults(withManifests(std::nullopt, "asInvoker")),
            [](LisFacts& f) { f.system.preferExternalManifest = kRefused; }),
       kNoLayers,
       Answer::kUnknown,
       {"manifestChoice"}},
      // The system.
      {"EnableLUA 0",
       with(defaults(), [](LisFacts& f) { f.system.enableLua = dword(0); }),
       kNoLayers,
       Answer::kNo,
       {"luaOff"}},
      {"EnableVirtualization 0",
       with(defaults(), [](LisFacts& f) { f.system.enableVirtualization = dword(0); }),
       kNoLayers,
       Answer::kNo,
       {"virtOff"}},
      {"both values not set: Windows' defaults",
       with(defaults(),
            [](LisFacts& f) {
              f.system.enableLua = kAbsent;
              f.system.enableVirtualization = kAbsent;
            }),
       kNoLayers,
       Answer::kYes,
       {"image32", "noManifest", "luaDefault", "virtDefault", "noAdminAll", "folderProtected",
        "noAdminUser"}},
      {"EnableVirtualization unreadable",
       with(defaults(), [](LisFacts& f) { f.system.enableVirtualization = kRefused; }),
       kNoLayers,
       Answer::kUnknown,
       {"virtUnreadable"}},
      {"unreadable, yet 64-bit decides",
       with(defaults(x64()), [](LisFacts& f) { f.system.enableLua = kRefused; }),
       kNoLayers,
       Answer::kNo,
       {"image64"}},
      // The compatibility layers.
      {"RUNASADMIN for all users",
       with(defaults(), [](LisFacts& f) { f.system.machineLayers = layers("~ RUNASADMIN WIN7RTM"); }),
       kNoLayers,
       Answer::kNo,
       {"adminAll"}},
      {"another layer for all users",
       with(defaults(), [](LisFacts& f) { f.system.machineLayers = layers("~ WIN7RTM"); }), kNoLayers,
       Answer::kYes, allOn},
      {"RUNASADMIN for this user", defaults(), layers("~ runasadmin"), Answer::kNo, {"adminUser"}},
      {"this user's hive not loaded", defaults(), kNotLoaded, Answer::kUnknown, {"layersUserNotLoaded"}},
      {"this user's hive not loaded, RUNASADMIN for all",
       with(defaults(), [](LisFacts& f) { f.system.machineLayers = layers("RUNASADMIN"); }),
       kNotLoaded,
       Answer::kNo,
       {"adminAll"}},
      // The folder, on its real path.
      {"outside the protected folders",
       with(defaults(), [](LisFacts& f) { f.folder.realPath = "C:\\PCLIS"; }),
       kNoLayers,
       Answer::kNo,
       {"folderOutside"}},
      {"a name that only begins like Program Files",
       with(defaults(), [](LisFacts& f) { f.folder.realPath = "C:\\Program Files (x86)2\\PC LIS"; }),
       kNoLayers,
       Answer::kNo,
       {"folderOutside"}},
      {"another letter case",
       with(defaults(), [](LisFacts& f) { f.folder.realPath = "c:\\program files\\PC LIS"; }), kNoLayers,
       Answer::kYes, allOn},
      {"a network share",
       with(defaults(), [](LisFacts& f) { f.folder.realPath = "\\\\server\\lis\\PC LIS"; }),
       kNoLayers,
       Answer::kNo,
       {"folderOutside"}},
      {"the real path cannot be had",
       with(defaults(),
            [](LisFacts& f) {
              // Without a real path the folder must not pass for one outside the protected
              // folders: that would give kNo, where kUnknown is expected.
              f.folder.realPath.reset();
              f.folder.error = Error::detail("open X:\\PC LIS: Access is denied.");
            }),
       kNoLayers,
       Answer::kUnknown,
       {"folderUnreadable"}},
      // Off Windows: the image alone.
      {"not Windows, 32-bit",
       with(defaults(), [](LisFacts& f) { f.system = {}; }),
       kNoLayers,
       Answer::kYes,
       {"image32", "noManifest", "notWindows"}},
      {"not Windows, any CPU",
       with(defaults(anyCpu()), [](LisFacts& f) { f.system = {}; }),
       kNoLayers,
       Answer::kUnknown,
       {"anyCpuUnknown", "notWindows"}},
  };
  for (const Case& c : cases) {
    // All cases run through the same lines, so the name is what tells in a failure message which
    // one failed.
    SCOPED_TRACE(c.what);
    // The user's layers come apart from the facts, so the same facts can be judged for one user
    // after another.
    const Judgement judgement = judgeUser(c.facts, c.user);
    EXPECT_EQ(judgement.answer, c.expected);
    EXPECT_EQ(deciding(judgement), c.reasons);
    // Every reason has its text, with no placeholder left.
    for (const Reason& r : judgement.reasons) {
      const std::string text = i18n::say(said(r), "en");
      EXPECT_FALSE(text.empty()) << r.fact();
      // This works only while no English text and no value in the table has a percent sign of its
      // own.
      EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
  }
}

// A reason is its fact and the values it names, said in each language with
// them: the manifest's source in that language's words, an error as it says
// itself.
TEST(LisVirtualization, AReasonSaysItsFactWithItsValues) {
  const auto reasonOf = [](const LisFacts& facts, std::string_view fact) {
    // The loop's range is a member of a temporary Judgement, which lives until the loop ends. The
    // reason is therefore returned as a copy, not as a reference.
    for (const Reason& r : judgeUser(facts, kNoLayers).reasons)
      if (r.fact() == fact) return r;
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // and an empty reason returned.
    ADD_FAILURE() << "no reason " << fact;
    return Reason{};
  };
  LisFacts noFolder = defaults();
  noFolder.folder.realPath.reset();
  noFolder.folder.error = Error::detail("open X:\\PC LIS: Access is denied.");
  LisFacts noLua = defaults();
  noLua.system.enableLua = kRefused;
  const struct {
    Reason reason;
    Kind kind;
    const char* lang;
    std::string said;
  } cases[] = {
      {reasonOf(defaults(withManifests(std::nullopt, "asInvoker")), "noLevel"), Kind::why_noLevel, "en",
       "The manifest inside LIS.exe asks for no execution level."},
      {reasonOf(defaults(withManifests(std::nullopt, "asInvoker")), "noLevel"), Kind::why_noLevel, "zh-CN",
       "LIS.exe 内的清单未要求执行级别。"},
      {reasonOf(noFolder, "folderUnreadable"), Kind::why_folderUnreadable, "en",
       "The folder's real path cannot be had: open X:\\PC LIS: Access is denied."},
      {reasonOf(noLua, "luaUnreadable"), Kind::why_luaUnreadable, "en",
       "EnableLUA cannot be read: read HKLM\\...: Access is denied."},
      {reasonOf(defaults(), "luaOn"), Kind::why_luaOn, "zh-TW", "EnableLUA 為 1：UAC 已開啟。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reason.kind, c.kind) << c.said;
    // The bare name is the function that turns a reason into a message; c.said is the expected
    // text.
    EXPECT_EQ(i18n::say(said(c.reason), c.lang), c.said);
  }
}

TEST(LisVirtualization, WhereTheFixDoesNotReachIsSaidPerUser) {
  // lab1's copies name Calibri and its PC LIS is virtualized; lab2's name
  // Calibri but it runs as administrator; lab3's cannot be told; lab4's
  // copies name no Calibri.
  const auto store = [](std::string user, std::int64_t calibri) {
    UserStore s;
    s.user = std::move(user);
    // Only the count differs between the stores; the copy's name and its differs flag are the same
    // in all four.
    s.copies.push_back(StoreCopy{"a.tpf", calibri, {}, true});
    return s;
  };
  const std::vector<UserStore> stores{store("lab1", 3), store("lab2", 1), store("lab3", 2), store("lab4", 0)};
  const LisFacts facts = defaults();
  // Matched with stores by position: the judgement at index 2 is lab3's. Adding a user means
  // adding to both lists at the same place.
  const std::vector<Judgement> judgements{judgeUser(facts, kNoLayers), judgeUser(facts, layers("RUNASADMIN")),
                                          judgeUser(facts, kNotLoaded), judgeUser(facts, kNoLayers)};
  const FixReach reach = fixReach(stores, judgements);
  // Both conditions are needed. lab2 has 1 reference but the answer kNo, lab4 has lab1's kYes but
  // 0 references, and neither may appear in either list.
  EXPECT_EQ(reach.notReached, std::vector<std::string>{"lab1"});
  EXPECT_EQ(reach.mayNotReach, std::vector<std::string>{"lab3"});
  // From here to the end of the test this variable hides the function of the same name.
  const std::optional<Message> said = notReachedNote(reach);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->kind(), Kind::virtNotReached);
  const std::string note = i18n::say(*said, "en");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // note begins with this text.
  EXPECT_EQ(note.rfind("PC LIS started by lab1 reads", 0), 0u) << note;
  // The certain and the uncertain users get a paragraph each, parted by an empty line with Windows
  // line ends.
  EXPECT_NE(note.find("\r\n\r\nPC LIS started by lab3 may read"), std::string::npos) << note;
  EXPECT_EQ(note.find("delete"), std::string::npos);
  // With nobody in either list there is no message at all, rather than an empty one.
  EXPECT_FALSE(notReachedNote(FixReach{}));
}

TEST(LisVirtualization, ProtectedRootsAndLayerTexts) {
  // One root ends in a backslash and one does not; both forms have to work.
  const std::vector<std::string> roots{"C:\\Program Files\\", "C:\\Windows"};
  // The answer is the root as the list spells it, with its backslash, even though the path has
  // none.
  EXPECT_EQ(protectedRootOf("C:\\Program Files", roots), "C:\\Program Files\\");
  EXPECT_EQ(protectedRootOf("C:\\WINDOWS\\Temp\\LIS", roots), "C:\\Windows");
  // The match must end at a folder's name: this path begins with "C:\Windows", but a dot follows
  // instead of a backslash. The empty string means no root.
  EXPECT_EQ(protectedRootOf("C:\\Windows.old\\LIS", roots), "");
  EXPECT_EQ(protectedRootOf("D:\\Program Files\\LIS", roots), "");
  EXPECT_TRUE(runsAsAdmin("~ RUNASADMIN"));
  EXPECT_TRUE(runsAsAdmin("WIN7RTM RunAsAdmin"));
  EXPECT_FALSE(runsAsAdmin("~ RUNASINVOKER"));
  // The layer has to match as a whole word, since this text contains RUNASADMIN as its ending.
  EXPECT_FALSE(runsAsAdmin("~ NORUNASADMIN"));
  EXPECT_FALSE(runsAsAdmin(""));
}

}  // namespace
}  // namespace fm::engine
