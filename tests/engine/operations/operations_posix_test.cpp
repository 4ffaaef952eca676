// Apply Fix and Restore against real refusals of the system: a folder the
// user may not write to (the test drops root's privileges in a child
// process) and a disk that fills up midway (a small tmpfs).
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "engine/backup/backup_store.h"
#include "engine/backup/run_journal.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/operations/restore_plan.h"
#include "engine/operations/selected_root.h"
#include "engine/rewrite/templates.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tests/support/install.h"
#include "tests/support/zip_builder.h"

namespace fm::engine {
namespace {

using test::readFile;
using test::writeFile;

// A copy the system will not look at for another reason than its absence
// (here a file on its way, ENOTDIR) may still be there: it cannot be read
// now, which keeps a run unfinished instead of giving its template up.
TEST(OperationsPosix, ACopyThatCannotBeLookedAtIsUnreadableNotMissing) {
  const test::TempDir dir;
  writeFile(dir / "plain", "a file");
  const std::string copy = joinPath(dir / "plain", "A.tpf");
  const Result<std::string> digest = fileHash(copy);
  const CopyCheck check = judgeCopy(copy, &digest, std::string(64, 'a'));
  EXPECT_EQ(check.state, CopyState::kUnreadable);
  EXPECT_FALSE(check.cause.empty());
}

// Runs an operation (applyFontmend by default) in a child process as the
// user nobody; gives its outcome text ("ok: " and the report, or the error's
// message).
std::string applyAsNobody(const std::function<Result<Message>()>& operation = [] {
  return applyFontmend();
}) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string outcome = "cannot drop privileges";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      Result<Message> report = operation();
      outcome = report ? "ok: " + i18n::say(report.value()) : i18n::say(report.error());
    }
    (void)!::write(fds[1], outcome.data(), outcome.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string outcome;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return outcome;
}

TEST(ApplyPosix, ABackupFolderThatCannotBeCreatedEndsTheRunUntouched) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  const auto before = install.snapshot();
  const std::string outcome = applyAsNobody();
  const std::string prefix = "mkdir " + nativePathText(joinPath(install.root(), "Halvoran_LIS_Tools")) + ": ";
  EXPECT_EQ(outcome, prefix + std::strerror(EACCES));
  EXPECT_EQ(install.snapshot(), before);
}

// A read-only template whose attribute the user may not change (it belongs
// to another user): the run ends with that error, naming the template, and
// the template stays as it was.
TEST(ApplyPosix, AReadOnlyAttributeThatCannotBeClearedEndsTheRun) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplate("b.tpf", 1);
  const std::string b = install.templatePath("b.tpf");
  const std::string bOriginal = install.read("b.tpf");
  // Everything writable for nobody but b.tpf, which stays root's and read-only.
  for (const std::string& folder :
       {dirName(install.root()), install.root(), joinPath(install.root(), "files"), dirName(b)}) {
    ASSERT_EQ(::chmod(nativePathText(folder).c_str(), 0777), 0) << folder;
  }
  ASSERT_EQ(::chmod(nativePathText(install.templatePath("a.tpf")).c_str(), 0666), 0);
  ASSERT_TRUE(setReadOnly(b, true));
  const std::string outcome = applyAsNobody();
  EXPECT_EQ(outcome, "attrib " + nativePathText(b) + ": " + std::strerror(EPERM));
  EXPECT_EQ(install.read("b.tpf"), bOriginal);
  EXPECT_TRUE(fileInfo(b).value().readOnly);
  EXPECT_FALSE(fileInfo(b + ".halvoran_tmp"));
}

// A cut-off run's copy that this user may not read keeps the run unfinished,
// and the advice is the one for rights, naming the copy as the system writes
// it; the error says what the undo put back before it stopped, and "nothing
// else was changed" only where it put nothing back. Once the copy can be
// read, Restore finishes the undo.
TEST(ApplyPosix, ACopyThisUserMayNotReadKeepsTheRunUnfinishedWithAdviceOnRights) {
  const struct Case {
    const char* operation;
    std::vector<std::string> cut;  // the templates that hold the cut-off run's rewrite
  } cases[] = {
      {"apply", {"a.tpf", "b.tpf"}},
      {"restore", {"a.tpf", "b.tpf"}},
      {"apply", {"b.tpf"}},
      {"restore", {"b.tpf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + ", " + joinNames(c.cut));
    test::Install install;
    install.addTemplate("a.tpf", 2);
    install.addTemplate("b.tpf", 1);
    const std::string a = install.read("a.tpf"), b = install.read("b.tpf");
    ASSERT_TRUE(applyFontmend());
    const std::string cut = joinPath(install.backupRoot(), listDir(install.backupRoot()).value()[0].name);
    test::cutOff(install, cut, c.cut);
    const std::string bRewrite = install.read("b.tpf");
    const std::string bCopy = joinPath(cut, "b.tpf");
    // Everything readable and writable for nobody but that copy.
    ASSERT_EQ(::nftw(
                  nativePathText(dirName(install.root())).c_str(),
                  [](const char* path, const struct stat* st, int, struct FTW*) {
                    return ::chmod(path, S_ISDIR(st->st_mode) ? 0777 : 0666);
                  },
                  16, FTW_PHYS),
              0);
    ASSERT_EQ(::chmod(nativePathText(bCopy).c_str(), 0600), 0);

    const std::string outcome = c.operation == std::string_view("apply")
                                    ? applyAsNobody()
                                    : applyAsNobody([] { return restoreFontmend(); });
    // Apply Fix refuses before it undoes anything; Restore undoes what it
    // can, here a.tpf where the run had rewritten it.
    const bool aPutBack = c.operation == std::string_view("restore") && c.cut.size() == 2;
    const std::string done = aPutBack ? i18n::fill(i18n::tr(i18n::Key::undoPutBack), {"a.tpf", "b.tpf"})
                                      : std::string(i18n::tr(i18n::Key::undoNothingElse));
    const std::string advice =
        i18n::fill(i18n::tr(i18n::Key::undoPendingDenied), {Error::detail("ERROR"), done});
    EXPECT_EQ(outcome.rfind(advice.substr(0, advice.find("ERROR")), 0), 0u) << outcome;
    EXPECT_NE(outcome.find("open " + nativePathText(bCopy) + ": " + std::strerror(EACCES)), std::string::npos)
        << outcome;
    EXPECT_TRUE(endsWith(outcome, advice.substr(advice.find("ERROR") + 5))) << outcome;
    // What the words say is what the folder holds.
    EXPECT_EQ(install.read("a.tpf") == a, aPutBack || c.cut.size() == 1) << outcome;
    EXPECT_TRUE(install.read("b.tpf") == bRewrite && bRewrite != b);
    EXPECT_TRUE(fileInfo(joinPath(cut, "apply.journal"))) << "the run stays unfinished";
    EXPECT_EQ(listDir(install.backupRoot()).value().size(), 1u) << "no new backup";

    ASSERT_TRUE(restoreFontmend());
    EXPECT_TRUE(install.read("a.tpf") == a && install.read("b.tpf") == b);
    EXPECT_FALSE(fileInfo(joinPath(cut, "apply.journal")));
  }
}

// Sets or clears the immutable flag of a file (chattr +i): then even root
// cannot rename another file over it. False where the file system has no
// such flag.
bool setImmutable(const std::string& path, bool on) {
  const int fd = ::open(nativePathText(path).c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// The swap of the third of four templates fails (the template is immutable):
// the run puts the first two back before it reports the rename's error, and
// leaves no temporary file.
TEST(ApplyPosix, ASwapThatFailsPutsTheRunsRewritesBack) {
  test::Install install;
  for (const char* name : {"a.tpf", "b.tpf", "c.tpf", "d.tpf"}) install.addTemplate(name, 1);
  const auto before = install.snapshot();
  const std::string c = install.templatePath("c.tpf");
  if (!setImmutable(c, true)) GTEST_SKIP() << "no immutable flag on this file system";
  ApplyRecord record;
  const Result<Message> report = applyFontmend(nullptr, record);
  ASSERT_TRUE(setImmutable(c, false));
  ASSERT_FALSE(report);
  EXPECT_EQ(i18n::say(report.error()), "rename " + nativePathText(c) + ".halvoran_tmp " + nativePathText(c) +
                                           ": " + std::strerror(EPERM));
  ASSERT_EQ(record.templates.size(), 2u);
  for (const FixedTemplate& t : record.templates) EXPECT_TRUE(t.putBack) << t.name;
  std::vector<std::pair<std::string, std::string>> now;
  for (const auto& file : install.snapshot()) {
    if (file.first.rfind("Halvoran_LIS_Tools", 0) != 0) now.push_back(file);
  }
  EXPECT_EQ(now, before) << "every template its original, and nothing else beside them";
}

// A tmpfs of a given size mounted on a fresh folder for one test.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) {
    path_ = dir_ / "disk";
    EXPECT_TRUE(makeDirs(path_));
    const std::string native = nativePathText(path_);
    const std::string options = "size=" + size;
    mounted_ = ::mount("tmpfs", native.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(nativePathText(path_).c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  test::TempDir dir_;
  std::string path_;
  std::string error_;
  bool mounted_ = false;
};

// A template of about size bytes that hardly compresses, with references.
std::string bulkyTemplate(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  test::ZipSpec archive;
  test::ZipEntrySpec xml, noise;
  xml.name = "layout.xml", xml.data = "<font name=\"Calibri\"/>";
  noise.name = "noise.bin", noise.method = 0;
  noise.data.resize(size);
  for (char& c : noise.data) c = static_cast<char>(random());
  archive.entries = {xml, noise};
  return test::buildZip(archive);
}

// The disk fills up midway: the run puts back what it rewrote, as far as the
// full disk lets it, and says which templates still hold the rewrite; with
// room again, one Restore gives every original back.
TEST(ApplyPosix, AFullDiskLosesNothing) {
  for (const char* size : {"1m", "1200k", "1400k"}) {
    SCOPED_TRACE(std::string("a disk of ") + size);
    SmallDisk disk(size);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    const std::string root = joinPath(disk.path(), "LIS");
    writeFile(joinPath(root, "LIS.exe"), "MZ");
    std::map<std::string, std::string> originals;
    for (unsigned i = 1; i <= 3; ++i) {
      const std::string name = "R" + std::to_string(i) + ".tpf";
      originals[name] = bulkyTemplate(200 * 1024, i);
      writeFile(joinPath(root, "files\\template", name), originals[name]);
    }
    const std::string saved = selectedRoot();
    setSelectedRoot(root);
    const Result<Message> report = applyFontmend();
    ASSERT_FALSE(report) << "the disk did not fill up";
    const std::string& message = i18n::say(report.error());
    EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;

    // Every template is its original, or its rewrite with the original
    // backed up and its name in the message.
    const std::string backups = joinPath(root, "Halvoran_LIS_Tools\\backups\\print");
    Result<std::vector<DirEntry>> folders = listDir(backups);
    for (const auto& [name, original] : originals) {
      const std::string now = readFile(joinPath(root, "files\\template", name));
      if (now == original) continue;
      EXPECT_EQ(countProblemFonts(joinPath(root, "files\\template", name)).value(), 0) << name;
      EXPECT_NE(message.find(name), std::string::npos) << message;
      ASSERT_TRUE(folders && folders.value().size() == 1) << name;
      EXPECT_EQ(readFile(joinPath(backups, folders.value()[0].name, name)), original) << name;
    }

    // Room again: one Restore leaves every original, and no temporary file.
    ASSERT_EQ(::mount("tmpfs", nativePathText(disk.path()).c_str(), "tmpfs", MS_REMOUNT, "size=8m"), 0)
        << std::strerror(errno);
    const Result<Message> restored = restoreFontmend();
    setSelectedRoot(saved);
    if (!restored) {
      EXPECT_EQ(codeOf(restored.error().kind()), "restoreMismatch") << i18n::say(restored.error());
    }
    for (const auto& [name, original] : originals) {
      EXPECT_EQ(readFile(joinPath(root, "files\\template", name)), original) << name;
      EXPECT_FALSE(fileInfo(joinPath(root, "files\\template", name + ".halvoran_tmp"))) << name;
    }
  }
}

TEST(RestorePosix, AFullDiskLeavesTheTemplateAsItWas) {
  SmallDisk disk("1m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  const std::string root = joinPath(disk.path(), "LIS");
  writeFile(joinPath(root, "LIS.exe"), "MZ");
  writeFile(joinPath(root, "files\\template\\R1.tpf"), bulkyTemplate(150 * 1024, 1));
  const std::string saved = selectedRoot();
  setSelectedRoot(root);
  ASSERT_TRUE(applyFontmend());
  const std::string rewritten = readFile(joinPath(root, "files\\template\\R1.tpf"));
  // Fill the disk so that a copy of the template no longer fits.
  {
    Result<File> filler = createFile(joinPath(disk.path(), "filler"));
    ASSERT_TRUE(filler);
    const std::string block(4096, 'f');
    while (filler.value().write(block)) {
    }
  }
  const Result<Message> report = restoreFontmend();
  setSelectedRoot(saved);
  ASSERT_FALSE(report);
  EXPECT_NE(i18n::say(report.error()).find(std::strerror(ENOSPC)), std::string::npos)
      << i18n::say(report.error());
  EXPECT_EQ(readFile(joinPath(root, "files\\template\\R1.tpf")), rewritten);
  EXPECT_FALSE(fileInfo(joinPath(root, "files\\template\\R1.tpf.halvoran_tmp")));
}

// A core file whose lookup fails for another reason than its absence (here
// a link that loops: ELOOP) may be there: leaving it out would change the
// fingerprint, and every backup would then seem made for other core files.
// A file in a copy's place that is a second name of the copy's source (a
// hard link, as a tool that merges equal files into one makes of a
// template's leftover temporary file and its backup copy, which hold the
// same bytes): the copy is written as a file of its own, and the source
// keeps its bytes instead of being cut to zero with its other name.
TEST(CopyReadBackPosix, ATargetThatIsAHardLinkOfTheSourceLeavesTheSourceWhole) {
  test::TempDir dir;
  const std::string bytes = test::templateBytes(2);
  writeFile(dir / "copy.tpf", bytes);
  ASSERT_EQ(
      ::link(nativePathText(dir / "copy.tpf").c_str(), nativePathText(dir / "a.tpf.halvoran_tmp").c_str()),
      0);
  const std::string digest = fileHash(dir / "copy.tpf").value();
  for (const std::string& expected : {digest, std::string()}) {
    const Result<std::string> copied =
        copyReadBack(dir / "copy.tpf", dir / "a.tpf.halvoran_tmp", "a.tpf", expected);
    ASSERT_TRUE(copied) << i18n::say(copied.error());
    EXPECT_EQ(copied.value(), digest);
    EXPECT_EQ(readFile(dir / "copy.tpf"), bytes);
    EXPECT_EQ(readFile(dir / "a.tpf.halvoran_tmp"), bytes);
  }
  writeFile(dir / "a.tpf.halvoran_tmp", "the copy changed");
  EXPECT_EQ(readFile(dir / "copy.tpf"), bytes) << "the copy is still the source's other name";
}

// The same through the undo of a run that was cut off: its template's
// leftover temporary file is a hard link of the backup copy. Restore puts
// the original back, and the backup copy stays whole.
TEST(CopyReadBackPosix, TheUndoOfACutOffRunKeepsAHardLinkedCopyWhole) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplate("b.tpf", 1);
  const std::string originalA = install.read("a.tpf"), originalB = install.read("b.tpf");
  ApplyRecord record;
  ASSERT_TRUE(applyFontmend(nullptr, record));
  test::cutOff(install, record.backupFolder, {"a.tpf", "b.tpf"});
  const std::string copy = joinPath(record.backupFolder, "a.tpf");
  const std::string temp = install.templatePath("a.tpf") + ".halvoran_tmp";
  (void)removePath(temp);
  ASSERT_EQ(::link(nativePathText(copy).c_str(), nativePathText(temp).c_str()), 0);

  const Result<Message> restored = restoreFontmend();
  ASSERT_TRUE(restored) << codeOf(restored.error().kind()) << ": " << i18n::say(restored.error());
  EXPECT_EQ(
      i18n::say(restored.value())
          .rfind(i18n::fill(i18n::tr(i18n::Key::restoreDone), {nativePathText(record.backupFolder)}), 0),
      0u)
      << i18n::say(restored.value());
  EXPECT_EQ(install.read("a.tpf"), originalA);
  EXPECT_EQ(install.read("b.tpf"), originalB);
  EXPECT_EQ(readFile(copy), originalA);
  EXPECT_FALSE(fileInfo(temp));
}

TEST(CoreFingerprintPosix, ALookupThatFailsOtherwiseThanAbsenceIsAnError) {
  test::Install install;
  const std::string core = joinPath(install.root(), "Ng.Data.dll");
  (void)removePath(core);
  ASSERT_EQ(::symlink("Ng.Data.dll", nativePathText(core).c_str()), 0);
  const Result<std::string> fingerprint = coreFingerprint(install.root());
  ASSERT_FALSE(fingerprint);
  EXPECT_NE(i18n::say(fingerprint.error()).find(nativePathText(core)), std::string::npos)
      << i18n::say(fingerprint.error());
  EXPECT_EQ(fingerprint.error().code(), ELOOP);
  ASSERT_TRUE(removePath(core));
  EXPECT_TRUE(coreFingerprint(install.root()));
}

// Files that are there and cannot be read keep their cause all the way to
// the restore plan: a backup's manifest.json that cannot be read is not
// "damaged", a template that cannot be read is not "missing". The triggers
// are real: a folder where the manifest is expected (EISDIR), a link that
// loops in place of a template (ELOOP).
TEST(RestorePlanPosix, FilesThatCannotBeReadKeepTheirCause) {
  struct Case {
    const char* what;
    std::function<void(const test::Install&, const std::string& folder)> make;
    VerdictKind verdict;
    RestoreRefusal refusal;
    const char* detail;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"manifest.json a folder",
       [](const test::Install&, const std::string& folder) {
         const std::string manifest = joinPath(folder, "manifest.json");
         ASSERT_TRUE(removePath(manifest));
         ASSERT_TRUE(makeDirs(manifest));
       },
       VerdictKind::kUnusableManifest, RestoreRefusal::kManifestUnusable, "manifest.json", "Is a directory"},
      {"a template a looping link",
       [](const test::Install& install, const std::string&) {
         const std::string path = install.templatePath("a.tpf");
         ASSERT_TRUE(removePath(path));
         ASSERT_EQ(::symlink("a.tpf", nativePathText(path).c_str()), 0);
       },
       VerdictKind::kTemplateUnreadable, RestoreRefusal::kTemplateUnreadable, "a.tpf",
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Install install;
    install.addTemplate("a.tpf", 2);
    ApplyRecord applied;
    ASSERT_TRUE(applyFontmend(nullptr, applied));
    c.make(install, applied.backupFolder);
    // A looping link cannot be read for a snapshot: the backup folder stands
    // for the folder then.
    const auto snapshot = [&] {
      return c.verdict == VerdictKind::kTemplateUnreadable ? listDir(applied.backupFolder).value().size()
                                                           : install.snapshot().size();
    };
    const std::size_t entries = snapshot();
    const Result<RestorePlan> plan = planRestore(install.root());
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan.value().backups.size(), 1u);
    const Verdict& verdict = plan.value().backups[0].verdict;
    EXPECT_EQ(verdict.kind, c.verdict) << verdictName(verdict.kind);
    EXPECT_EQ(verdict.detail, c.detail);
    EXPECT_NE(i18n::say(verdict.cause).find(c.cause), std::string::npos) << i18n::say(verdict.cause);
    EXPECT_EQ(plan.value().refusal, c.refusal) << refusalCode(plan.value().refusal);
    EXPECT_EQ(snapshot(), entries);
    // Restore refuses for the reason the plan gives, and says it.
    RestoreRecord record;
    EXPECT_FALSE(restoreFontmend(nullptr, record));
    EXPECT_EQ(record.refusal, c.refusal) << refusalCode(record.refusal);
    EXPECT_EQ(i18n::say(record.reason, "en"), i18n::say(refusalReason(plan.value()), "en"));
  }
}

}  // namespace
}  // namespace fm::engine
