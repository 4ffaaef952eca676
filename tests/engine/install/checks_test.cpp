/*
 * Checks the questions asked of an installation folder and its files: whether it is a valid root,
 * what a file's digest is, whether a copy matches its source, what the core files' fingerprint is
 * and whether the program is running. Most tests build a small tree in a temporary folder, call
 * one function and compare its result or its error text. Expected digests are mostly computed in
 * memory by sha256Hex, apart from the file functions being tested. The last group runs lisRunning
 * with a changed PATH and working folder, so it needs two environment variables set beforehand.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/install/checks.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "tests/support/scopes.h"
#include "tests/support/temp_dir.h"

namespace fm::engine {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// SHA-256 of no bytes at all, expected both for an empty file and for a fingerprint to which no
// file adds a line.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string sha256Hex(std::string_view data) {
  Sha256 sha;
  sha.update(data);
  return sha.finishHex().value();
}

// ---- validateRoot ----

TEST(ValidateRoot, OutcomesByFolderContent) {
  // What stands at each of the two paths: nothing, a file or a folder. Existence alone is not
  // enough, as LIS.exe must be a file and the template path a folder. The "neither" row also fixes
  // the order: with both missing, the error is the one for LIS.exe.
  enum Kind { kNone, kFile, kFolder };
  const struct {
    const char* name;
    Kind exe;
    Kind templates;
    std::optional<i18n::Key> key;  // no value: success
  } cases[] = {
      {"complete", kFile, kFolder, std::nullopt},
      {"LIS.exe is a folder", kFolder, kFolder, i18n::Key::badroot},
      {"no LIS.exe", kNone, kFolder, i18n::Key::badroot},
      {"neither", kNone, kNone, i18n::Key::badroot},
      {"no template folder", kFile, kNone, i18n::Key::badtemplate},
      {"template is a file", kFile, kFile, i18n::Key::badtemplate},
  };
  test::LangScope lang("en");
  for (const auto& c : cases) {
    TempDir root;
    if (c.exe == kFile) writeFile(root / "LIS.exe", "MZ");
    if (c.exe == kFolder) {
      ASSERT_TRUE(makeDirs(root / "LIS.exe"));
    }
    if (c.templates == kFile) writeFile(root / "files\\template", "");
    if (c.templates == kFolder) {
      ASSERT_TRUE(makeDirs(root / "files\\template"));
    }
    const Status status = validateRoot(root.path());
    if (!c.key) {
      EXPECT_TRUE(status) << c.name << ": " << i18n::say(status.error());
    } else {
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(i18n::say(status.error()), i18n::tr(*c.key)) << c.name;
    }
  }
}

TEST(ValidateRoot, TextsComeInTheCurrentLanguage) {
  TempDir root;
  {
    test::LangScope lang("zh-TW");
    const Status status = validateRoot(root.path());
    ASSERT_FALSE(status);
    EXPECT_EQ(i18n::say(status.error()), i18n::lookup(i18n::catalogue(), "zh-TW", "badroot"));
  }
  {
    test::LangScope lang("fr");  // a language the catalogue lacks: English
    const Status status = validateRoot(root.path());
    ASSERT_FALSE(status);
    EXPECT_EQ(i18n::say(status.error()), i18n::lookup(i18n::catalogue(), "en", "badroot"));
  }
}

TEST(ValidateRoot, ARelativeFolderIsTakenFromTheWorkingFolder) {
  TempDir root;
  writeFile(root / "LIS\\LIS.exe", "MZ");
  ASSERT_TRUE(makeDirs(root / "LIS\\files\\template"));
  const std::string saved = workingDir();
  ASSERT_TRUE(setWorkingDir(root.path()));
  const Status status = validateRoot("LIS");
  // Put back before the status is checked and before root is removed, as Windows does not delete a
  // folder that is still the working folder of a process.
  ASSERT_TRUE(setWorkingDir(saved));
  EXPECT_TRUE(status);
}

// ---- fileHash and copyFile ----

TEST(FileHash, DigestsAndErrors) {
  TempDir dir;
  writeFile(dir / "empty", "");
  writeFile(dir / "abc", "abc");
  EXPECT_EQ(fileHash(dir / "empty").value(), kEmptyDigest);
  EXPECT_EQ(fileHash(dir / "abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 786,449 bytes: three blocks of 256 KiB and a tail of 17, so the digest has to carry over from
  // block to block and take in a short last one.
  std::string big(3 * 256 * 1024 + 17, 'x');
  writeFile(dir / "big", big);
  EXPECT_EQ(fileHash(dir / "big").value(), sha256Hex(big));

  const Result<std::string> missing = fileHash(dir / "missing");
  ASSERT_FALSE(missing);
  // rfind with position 0 finds only a match at the start, so this is a prefix test. The system's
  // own reason follows the colon and is left unchecked, since its wording varies.
  EXPECT_EQ(i18n::say(missing.error()).rfind("open " + nativePathText(dir / "missing") + ": ", 0), 0u);
}

TEST(CopyFile, ReplacesALongerTargetAndCreatesFolders) {
  TempDir dir;
  writeFile(dir / "src.tpf", "new");
  // Longer than the new content on purpose: a copy that wrote over the start without cutting the
  // file would leave the old tail behind.
  writeFile(dir / "dst.tpf", "a much longer old content");
  ASSERT_TRUE(copyFile(dir / "src.tpf", dir / "dst.tpf"));
  EXPECT_EQ(readFile(dir / "dst.tpf"), "new");

  const std::string deep = dir / "backups\\print\\x\\src.tpf";
  ASSERT_TRUE(copyFile(dir / "src.tpf", deep));
  EXPECT_EQ(readFile(deep), "new");
}

TEST(CopyFile, FailuresLeaveTheSourceAndCreateNothing) {
  TempDir dir;
  const Status missing = copyFile(dir / "absent.tpf", dir / "out\\copy.tpf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(i18n::say(missing.error()).rfind("open " + nativePathText(dir / "absent.tpf") + ": ", 0), 0u);
  // This holds only if the source is opened before the target's folder is made. The other order
  // would leave an empty "out" behind after each failure.
  EXPECT_FALSE(fileInfo(dir / "out"));  // nothing was created

  // A folder stands where the target should be: the target's open error.
  writeFile(dir / "src.tpf", "original");
  ASSERT_TRUE(makeDirs(dir / "target.tpf"));
  const Status blocked = copyFile(dir / "src.tpf", dir / "target.tpf");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(i18n::say(blocked.error()).rfind("open " + nativePathText(dir / "target.tpf") + ": ", 0), 0u)
      << i18n::say(blocked.error());
  EXPECT_EQ(readFile(dir / "src.tpf"), "original");
}

// ---- copyReadBack and firstDifference ----

TEST(CopyReadBack, ACopyThatReadsBackGivesItsDigest) {
  TempDir dir;
  // 300,003 bytes, beyond one read of 256 KiB, with an ending unlike the rest, so a copy that lost
  // its last part would show.
  const std::string bytes = std::string(300000, 'x') + "end";  // more than one read
  writeFile(dir / "src.tpf", bytes);
  writeFile(dir / "out\\copy.tpf", "an older, longer file in the copy's place " + std::string(400000, 'o'));
  // Held against the bytes it read, and against the digest recorded for them.
  for (const std::string& expected : {std::string(), sha256Hex(bytes)}) {
    Result<std::string> copied = copyReadBack(dir / "src.tpf", dir / "out\\copy.tpf", "src.tpf", expected);
    ASSERT_TRUE(copied) << i18n::say(copied.error());
    EXPECT_EQ(copied.value(), sha256Hex(bytes));
    EXPECT_EQ(readFile(dir / "out\\copy.tpf"), bytes);
  }
}

// The source is not what was recorded of it (changed since it was checked):
// the copy is its source, yet not the recorded file. Written once only, as
// writing again gives the same bytes, and removed.
TEST(CopyReadBack, ASourceWithoutTheRecordedDigestIsNotProven) {
  test::LangScope lang("en");
  TempDir dir;
  const std::string now = "the copy as it is now, changed since it was recorded";
  writeFile(dir / "src.tpf", now);
  const std::string recorded = sha256Hex("the copy as it was recorded");
#ifdef FONTMEND_FAULT_INJECTION
  fault::armFlip(0, fault::FlipWhere::kMiddle);  // counts the syncs, flips nothing
#endif
  const Result<std::string> copied =
      copyReadBack(dir / "src.tpf", dir / "Report1.tpf.halvoran_tmp", "Report1.tpf", recorded);
  ASSERT_FALSE(copied);
  EXPECT_EQ(codeOf(copied.error().kind()), "copyNotProven");
  // The recorded digest comes first and the one found second. The whole message is compared below,
  // so swapping the two would fail the test.
  const std::string why = i18n::fill(i18n::tr(i18n::Key::copyDigest), {recorded, sha256Hex(now)});
  EXPECT_EQ(i18n::say(copied.error()),
            i18n::say(Error(Kind::copyNotProven,
                            {"Report1.tpf", nativePathText(dir / "Report1.tpf.halvoran_tmp"), why})));
  EXPECT_FALSE(fileInfo(dir / "Report1.tpf.halvoran_tmp"));
  EXPECT_EQ(readFile(dir / "src.tpf"), now);
#ifdef FONTMEND_FAULT_INJECTION
  EXPECT_EQ(fault::syncs(), 1u) << "written more than once";
#endif
}

TEST(FirstDifference, TheFirstByteThatDiffersOrBothSizes) {
  test::LangScope lang("en");
  const std::string file(300000, 'b');  // more than one read (256 KiB)
  // Flipping bit 0x20 turns 'b' into 'B': exactly one byte changes and the size stays the same, so
  // only a comparison of the contents can find it.
  const auto flipped = [&](std::size_t at) {
    std::string bytes = file;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  // The kind of the difference and what it says in English; kNone: none.
  struct Said {
    Kind kind = Kind::kNone;
    std::string text;
  };
  const auto byte = [](long long at) {
    return Said{Kind::copyByte, "they differ at byte offset " + std::to_string(at)};
  };
  const auto sizes = [](long long copy, long long source) {
    return Said{Kind::copySize, "the copy holds " + std::to_string(copy) + " bytes, the file copied from " +
                                    std::to_string(source)};
  };
  // A read ends at 262,144 bytes. Offset 262,150 is the seventh byte of the second read, so the
  // offset reported must include the reads before it. A copy of exactly 262,144 bytes ends where a
  // read ends, and the shortage shows only at the next one. In the last row the sizes differ too,
  // 100 against 300,000, but the byte at offset 5 is what gets reported: sizes are named only when
  // the shared part is equal.
  const struct {
    const char* name;
    std::string copy;
    std::string source;
    Said difference;
  } cases[] = {
      {"the same bytes", file, file, Said{}},
      {"both empty", "", "", Said{}},
      {"the first byte", flipped(0), file, byte(0)},
      {"a byte past the first read", flipped(262150), file, byte(262150)},
      {"the last byte", flipped(299999), file, byte(299999)},
      {"a copy cut short", file.substr(0, 1000), file, sizes(1000, 300000)},
      {"a copy cut short at the end of a read", file.substr(0, 262144), file, sizes(262144, 300000)},
      {"an empty copy", "", file, sizes(0, 300000)},
      {"a copy with more bytes", file + "x", file, sizes(300001, 300000)},
      {"cut short and a byte before the end differs", flipped(5).substr(0, 100), file, byte(5)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / "copy", c.copy);
    writeFile(dir / "source", c.source);
    const Result<std::optional<Message>> difference = firstDifference(dir / "copy", dir / "source");
    ASSERT_TRUE(difference) << c.name << ": " << i18n::say(difference.error());
    ASSERT_EQ(difference.value().has_value(), c.difference.kind != Kind::kNone) << c.name;
    // Equal files have no message to compare, and reading the empty optional below would not be
    // valid.
    if (!difference.value()) continue;
    EXPECT_EQ(difference.value()->kind(), c.difference.kind) << c.name;
    EXPECT_EQ(i18n::say(*difference.value(), "en"), c.difference.text) << c.name;
  }
  // A copy that cannot be opened is an error and not a difference, so callers have to check the
  // result before they look at the optional inside it.
  TempDir dir;
  writeFile(dir / "source", file);
  const Result<std::optional<Message>> missing = firstDifference(dir / "copy", dir / "source");
  ASSERT_FALSE(missing);
  EXPECT_EQ(i18n::say(missing.error()).rfind("open " + nativePathText(dir / "copy") + ": ", 0), 0u)
      << i18n::say(missing.error());
}

// ---- coreFingerprint ----

TEST(CoreFingerprint, OfNoFilesIsTheEmptyDigest) {
  TempDir root;
  EXPECT_EQ(coreFingerprint(root.path()).value(), kEmptyDigest);
}

TEST(CoreFingerprint, OfLisExeAloneIsTheDigestOfItsLine) {
  TempDir root;
  writeFile(root / "LIS.exe", "MZ program");
  const std::string line = "LIS.exe:" + sha256Hex("MZ program") + "\n";
  // 8 characters of "LIS.exe:", 64 hex digits and the line feed make 73. This pins down the line's
  // format before its digest is compared.
  ASSERT_EQ(line.size(), 73u);
  EXPECT_EQ(coreFingerprint(root.path()).value(), sha256Hex(line));
}

TEST(CoreFingerprint, DependsOnTheCoreFilesOnly) {
  TempDir a, b;
  for (const TempDir* root : {&a, &b}) {
    writeFile(*root / "LIS.exe", "exe");
    writeFile(*root / "Ng.Data.dll", "data");
    writeFile(*root / "URIT_5160.dll", "urit");
  }
  // Present in b only. The fingerprints must still agree, as files outside the fixed list add no
  // line.
  writeFile(b / "other.dll", "not a core file");
  const std::string fingerprint = coreFingerprint(a.path()).value();
  EXPECT_EQ(coreFingerprint(b.path()).value(), fingerprint);

  // Order of the lines is the list's, whatever the files' order on disk.
  const std::string expected =
      sha256Hex("LIS.exe:" + sha256Hex("exe") + "\nNg.Data.dll:" + sha256Hex("data") +
                "\nURIT_5160.dll:" + sha256Hex("urit") + "\n");
  EXPECT_EQ(fingerprint, expected);

  // "dati" is as long as "data", so the change has to be seen in the content and not in the size.
  // Removing a file, tested next, changes the fingerprint by taking its line away.
  writeFile(b / "Ng.Data.dll", "dati");
  EXPECT_NE(coreFingerprint(b.path()).value(), fingerprint);
  ASSERT_TRUE(removePath(a / "URIT_5160.dll"));
  EXPECT_NE(coreFingerprint(a.path()).value(), fingerprint);
}

// An absent core file is passed over, but one that is there and cannot be read fails the whole
// fingerprint. Leaving it out instead would give the same value as if it were absent.
TEST(CoreFingerprint, AFolderNamedLikeACoreFileIsAReadError) {
  TempDir root;
  writeFile(root / "LIS.exe", "exe");
  ASSERT_TRUE(makeDirs(root / "Ng.Data.dll"));
  const Result<std::string> fingerprint = coreFingerprint(root.path());
  ASSERT_FALSE(fingerprint);
  EXPECT_EQ(i18n::say(fingerprint.error()).rfind("read " + nativePathText(root / "Ng.Data.dll") + ": ", 0),
            0u)
      << i18n::say(fingerprint.error());
}

// ---- lisRunning, against a stand-in tasklist ----

class LisRunning : public ::testing::Test {
 protected:
  // An unset variable becomes an empty string, which cleanPath turns into ".", hence the
  // comparison with that. A failed ASSERT here keeps the test body from running, so no test goes
  // on with the wrong folders.
  void SetUp() override {
    fakePath_ = nativePathText(cleanPath(getEnv("FONTMEND_FAKE_PATH").value_or("")));
    plantedDir_ = nativePathText(cleanPath(getEnv("FONTMEND_PLANTED_DIR").value_or("")));
    ASSERT_NE(fakePath_, ".") << "FONTMEND_FAKE_PATH is not set";
    ASSERT_NE(plantedDir_, ".") << "FONTMEND_PLANTED_DIR is not set";
  }

  // Runs lisRunning with PATH, the working folder and the stand-in's
  // behaviour set for this call.
  bool run(const std::string& path, const std::string& output, const std::string& status = "0",
           const std::string& workDir = "") {
    test::EnvScope pathVar("PATH", path);
    test::EnvScope outVar("FAKE_TASKLIST_OUTPUT", output);
    test::EnvScope statusVar("FAKE_TASKLIST_STATUS", status);
    // The path that ran() looks at afterwards. It lies in this test's own temporary folder, so one
    // test's marker cannot be seen by another.
    test::EnvScope markerVar("FAKE_TASKLIST_MARKER", nativePathText(marker_));
    const std::string saved = workingDir();
    if (!workDir.empty()) {
      EXPECT_TRUE(setWorkingDir(workDir));
    }
    const bool running = lisRunning();
    EXPECT_TRUE(setWorkingDir(saved));
    return running;
  }

  bool ran() const { return fileInfo(marker_).ok(); }

  // Has to be declared before marker_, whose initializer uses it: members are initialized in the
  // order of their declaration.
  TempDir dir_;
  std::string marker_ = dir_ / "ran.marker";
  std::string fakePath_, plantedDir_;
};

constexpr const char* kListed =
    "LIS.exe                       4242 Console                    1     52,120 K\r\n";
constexpr const char* kNoTasks = "INFO: No tasks are running which match the specified criteria.\r\n";

// The second call shows that the name is matched without regard to case. The third also exits with
// 0, so success of the command is not enough: the answer has to come from its text.
TEST_F(LisRunning, AnswersFromTheOutput) {
  EXPECT_TRUE(run(fakePath_, kListed));
  EXPECT_TRUE(ran());
  EXPECT_TRUE(run(fakePath_, "LIS.EXE 4242 Console"));
  EXPECT_FALSE(run(fakePath_, kNoTasks));
}

// The output is the one that gives yes above. Only the exit status differs, and it outweighs the
// text.
TEST_F(LisRunning, NoOnANonZeroExit) { EXPECT_FALSE(run(fakePath_, kListed, "1")); }

TEST_F(LisRunning, NoWithoutTasklist) {
  EXPECT_FALSE(run(nativePathText(dir_.path()), kListed));
  EXPECT_FALSE(run("", kListed));
  EXPECT_FALSE(ran());
}

TEST_F(LisRunning, EmptyAndLaterPathEntriesAreSearched) {
  TempDir empty;
  const char sep = pathListSeparator();
  // With ';' as separator this reads ";EMPTY;;FAKE": an empty entry, a folder without the program,
  // another empty entry and only then the folder that has it. The search must not stop at any of
  // the first three.
  const std::string list = std::string(1, sep) + nativePathText(empty.path()) + sep + sep + fakePath_;
  EXPECT_TRUE(run(list, kListed));
}

TEST_F(LisRunning, APlantedProgramInTheWorkingFolderRunsNothing) {
  EXPECT_FALSE(run(fakePath_, kListed, "0", plantedDir_));
  EXPECT_FALSE(ran());
  // The very program found through PATH may be the working folder's.
  EXPECT_TRUE(run(fakePath_, kListed, "0", fakePath_));
}

}  // namespace
}  // namespace fm::engine
