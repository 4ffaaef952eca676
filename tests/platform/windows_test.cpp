// Windows-only behaviour of the platform layer, run under Wine. Wine's
// message texts differ from Windows' wording: these tests assert their form.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "i18n/say.h"
#include "platform/env.h"
#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/syserror.h"
#include "platform/text.h"
#include "platform/virtualization.h"
#include "platform/win_handles.h"
#include "platform/win_util.h"
#include "tests/support/temp_dir.h"

namespace fm {
namespace {

TEST(Windows, SystemMessagesAreOneLineOrTheCodeForm) {
  const std::string notFound = systemMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(notFound.empty());
  EXPECT_EQ(notFound.find_first_of("\r\n"), std::string::npos) << notFound;
  EXPECT_EQ(notFound.rfind("winapi error #", 0), std::string::npos) << notFound;
  // A code without any text.
  EXPECT_EQ(systemMessage(0x2000FFFFL), "winapi error #536936447");
}

TEST(Windows, AFileWithoutTheWriteBitIsReadOnly) {
  test::TempDir dir;
  const std::string path = dir / "locked.tpf";
  ASSERT_TRUE(writeWholeFile(path, "original", 0444));
  Result<FileInfo> info = fileInfo(path);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info.value().readOnly);
  ASSERT_TRUE(writeWholeFile(dir / "plain.tpf", "x", kFileMode));
  EXPECT_FALSE(fileInfo(dir / "plain.tpf").value().readOnly);
  ::SetFileAttributesW(win::wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Windows, AFolderWhereAFileIsExpectedIsAnOpenError) {
  // Wine runs as root here, so the read-only attribute does not stop a write;
  // a folder in the file's place is a real refusal on both.
  test::TempDir dir;
  ASSERT_TRUE(makeDirs(dir / "Report1.tpf"));
  Result<File> created = createFile(dir / "Report1.tpf");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(i18n::say(created.error()).rfind("open " + (dir / "Report1.tpf") + ": ", 0), 0u)
      << i18n::say(created.error());
}

TEST(Windows, ForwardSlashesAndDriveRootsWork) {
  test::TempDir dir;
  std::string slashed = dir.path();
  for (char& c : slashed)
    if (c == '\\') c = '/';
  ASSERT_TRUE(writeWholeFile(slashed + "/f.txt", "x"));
  EXPECT_EQ(test::readFile(dir / "f.txt"), "x");
  Result<FileInfo> root = fileInfo("C:\\");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root.value().isDir);
  EXPECT_TRUE(makeDirs("C:\\"));
}

TEST(Windows, EnvironmentNamesIgnoreLetterCase) {
  ASSERT_TRUE(setEnv("FontmendCaseTest", std::string("v")));
  EXPECT_EQ(getEnv("FONTMENDCASETEST"), std::optional<std::string>("v"));
  ASSERT_TRUE(setEnv("FontmendCaseTest", std::nullopt));
  ASSERT_TRUE(setEnv("FontmendEmpty", std::string()));
  EXPECT_EQ(getEnv("FontmendEmpty"), std::optional<std::string>(""));
}

TEST(Windows, UiLanguageIsALangId) {
  const std::uint16_t lang = userUiLanguage();
  EXPECT_NE(lang, 0);
  EXPECT_EQ(lang, static_cast<std::uint16_t>(::GetUserDefaultUILanguage()));
}

// A second process (tests/helpers/holder.cpp), its standard output read
// through a pipe; killed when the object goes.
class Holder {
 public:
  explicit Holder(const std::string& arguments) {
    const std::optional<std::string> program = getEnv("FONTMEND_TEST_HOLDER");
    if (!program) return;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win::UniqueHandle writeEnd;
    if (!::CreatePipe(read_.put(), writeEnd.put(), &inherit, 0)) return;
    ::SetHandleInformation(read_.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    std::wstring line = win::wide("\"" + *program + "\" " + arguments);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &info)) {
      process_.reset(info.hProcess);
      const win::UniqueHandle thread(info.hThread);  // not needed: closed at once
    }
  }
  ~Holder() { kill(); }
  // The first line it writes ("held", "open" or "error: ...").
  std::string firstLine() {
    std::string line;
    char c = 0;
    DWORD n = 0;
    while (::ReadFile(read_.get(), &c, 1, &n, nullptr) && n == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }
  void kill() {
    if (!process_.valid()) return;
    ::TerminateProcess(process_.get(), 9);
    ::WaitForSingleObject(process_.get(), INFINITE);
    process_.reset();
  }
  bool wait() { return process_.valid() && ::WaitForSingleObject(process_.get(), 30000) == WAIT_OBJECT_0; }

 private:
  win::UniqueHandle process_;
  win::UniqueHandle read_;
};

// Another spelling of a folder's path: its 8.3 short form where the system
// gives one, else the same folder through drive Z: (Wine's view of the
// root of the host).
std::string otherSpelling(const std::string& folder) {
  const std::wstring wide = win::wide(folder);
  wchar_t shortPath[MAX_PATH] = {};
  const DWORD n = ::GetShortPathNameW(wide.c_str(), shortPath, MAX_PATH);
  if (n > 0 && n < MAX_PATH && std::wstring_view(shortPath, n) != wide) return win::narrow(shortPath);
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return {};
  const win::UniqueProcessHeap<char*> name(unixName(wide.c_str()));
  if (!name.valid()) return {};
  std::string z = "Z:";
  for (const char* p = name.get(); *p != '\0'; ++p) z += *p == '/' ? '\\' : *p;
  return z;
}

TEST(WindowsLock, HoldsAcrossProcessesAndSpellingsAndFreesWhenTheHolderDies) {
  test::TempDir dir;
  const std::string folder = dir / "PC LIS Main Folder";
  ASSERT_TRUE(makeDirs(folder));
  test::writeFile(folder + "\\LIS.exe", "MZ the program");
  const std::string spelling = otherSpelling(folder);
  ASSERT_FALSE(spelling.empty());
  ASSERT_NE(spelling, folder);
  std::printf("two spellings: %s and %s\n", folder.c_str(), spelling.c_str());

  Holder holder("lock \"" + folder + "\"");
  ASSERT_EQ(holder.firstLine(), "held");
  std::atomic<int> waits{0};
  std::atomic<bool> got{false};
  std::string error;
  std::thread second([&] {
    Result<FolderLock> lock = FolderLock::take(spelling, "LIS.exe", [&] { ++waits; });
    if (!lock) error = i18n::say(lock.error());
    got = true;
  });
  for (int i = 0; i < 100 && waits == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waits.load(), 1);
  EXPECT_FALSE(got.load()) << "the lock was taken while another process held it";
  holder.kill();
  second.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(error, "");
  EXPECT_EQ(waits.load(), 1);
  // The lock left the folder and LIS.exe as they were.
  EXPECT_EQ(test::readFile(folder + "\\LIS.exe"), "MZ the program");
  EXPECT_EQ(listDir(folder).value().size(), 1u);
}

// An updater that renames LIS.exe away and puts a new one in its place
// while a run holds the lock: the rename is refused, so no second run can
// lock a new LIS.exe while the first works; once the holder ends it goes
// through.
TEST(WindowsLock, LisExeCannotBeRenamedAwayWhileTheLockIsHeld) {
  test::TempDir dir;
  const std::string folder = dir / "PC LIS";
  ASSERT_TRUE(makeDirs(folder));
  test::writeFile(folder + "\\LIS.exe", "MZ the program");
  const std::wstring lis = win::wide(folder + "\\LIS.exe");
  const std::wstring old = win::wide(folder + "\\LIS.old");
  Holder holder("lock \"" + folder + "\"");
  ASSERT_EQ(holder.firstLine(), "held");
  EXPECT_FALSE(::MoveFileExW(lis.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Reading it, as PC LIS and its starting do, stays possible.
  EXPECT_EQ(test::readFile(folder + "\\LIS.exe"), "MZ the program");
  const Result<FolderLock> tried = FolderLock::tryTake(folder, "LIS.exe");
  ASSERT_TRUE(tried) << i18n::say(tried.error());
  EXPECT_FALSE(tried.value().held()) << "the lock was free while another process held it";
  holder.kill();
  const Result<FolderLock> after = FolderLock::tryTake(folder, "LIS.exe");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after.value().held());
}

TEST(WindowsLock, AFileThatCannotBeOpenedIsTheLocksError) {
  test::TempDir dir;
  // LIS.exe held open without any sharing by another process: no scanner
  // lets go of it within the retry bound, so the lock fails with the open
  // error.
  test::writeFile(dir / "LIS.exe", "MZ");
  win::UniqueFile exclusive(::CreateFileW(win::wide(dir / "LIS.exe").c_str(), GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(exclusive.valid());
  const Result<FolderLock> lock = FolderLock::take(dir.path(), "LIS.exe");
  exclusive.reset();
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().code(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(i18n::say(lock.error()).rfind("open " + (dir / "LIS.exe") + ": ", 0), 0u)
      << i18n::say(lock.error());
  // Without LIS.exe at all.
  const Result<FolderLock> none = FolderLock::take(dir / "missing", "LIS.exe");
  ASSERT_FALSE(none);
  EXPECT_EQ(i18n::say(none.error()).rfind("open " + (dir / "missing\\LIS.exe") + ": ", 0), 0u);
}

TEST(WindowsShare, ARenameOverAFileThatAnotherProcessHoldsForAMomentSucceeds) {
  // Wine enforces share modes on a rename over a file that another process
  // holds without FILE_SHARE_DELETE, as Windows does: the rename is refused
  // until the holder closes it, and the retry waits for that.
  test::TempDir dir;
  test::writeFile(dir / "R.tpf", "original");
  test::writeFile(dir / "R.tpf.halvoran_tmp", "rewrite");
  Holder holder("open \"" + (dir / "R.tpf") + "\" 400");
  ASSERT_EQ(holder.firstLine(), "open");
  const BOOL moved = ::MoveFileExW(win::wide(dir / "R.tpf.halvoran_tmp").c_str(),
                                   win::wide(dir / "R.tpf").c_str(), MOVEFILE_REPLACE_EXISTING);
  const DWORD refused = ::GetLastError();
  ASSERT_FALSE(moved) << "Wine let a rename replace a file held without FILE_SHARE_DELETE";
  // Wine answers ERROR_ACCESS_DENIED here, as Windows does for a rename over
  // a file that is open without delete sharing.
  EXPECT_TRUE(isHeldFileCode(static_cast<long>(refused))) << refused;
  ASSERT_TRUE(renameReplace(dir / "R.tpf.halvoran_tmp", dir / "R.tpf"));
  EXPECT_EQ(test::readFile(dir / "R.tpf"), "rewrite");
  EXPECT_TRUE(holder.wait());
}

TEST(WindowsVirtualization, TheStartUpSwitchLeavesItOffAndTheVirtualStoreFolderDropsTheDrive) {
  // Wine has no file virtualization: the switch is not implemented and the
  // read-back says off, so the programs go on.
  EXPECT_FALSE(switchOffFileVirtualization());
  EXPECT_FALSE(fileVirtualizationOn());
  const std::optional<std::string> local = getEnv("LOCALAPPDATA");
  ASSERT_TRUE(local);
  EXPECT_EQ(virtualStoreFolder("C:\\Program Files (x86)\\PC LIS\\"),
            *local + "\\VirtualStore\\Program Files (x86)\\PC LIS");
  EXPECT_EQ(virtualStoreFolder("c:/PC LIS"), *local + "\\VirtualStore\\PC LIS");
  EXPECT_EQ(virtualStoreFolder("\\\\server\\share\\PC LIS"), "");
}

#ifdef FONTMEND_FAULT_INJECTION
// Windows 7 has no IsWow64Process2: the look-up finds nothing there, and
// the processor of GetNativeSystemInfo names the machine instead. Refused
// here as Windows 7 would, the fallback must name the same machine as the
// function does (Wine has it).
TEST(WindowsNewerFunctions, WithoutIsWow64Process2TheMachineIsTheSame) {
  ASSERT_NE(win::newerFunction(L"kernel32.dll", "IsWow64Process2"), nullptr)
      << "this Wine has no IsWow64Process2: the comparison below would compare the fallback with itself";
  const std::string withFunction = systemVirtualizationFacts("C:\\PC LIS\\LIS.exe").nativeMachine;
  fault::refuseLookups(true);
  EXPECT_EQ(win::newerFunction(L"kernel32.dll", "IsWow64Process2"), nullptr);
  const std::string fallback = systemVirtualizationFacts("C:\\PC LIS\\LIS.exe").nativeMachine;
  const std::vector<std::string> refused = fault::refusedLookups();
  fault::refuseLookups(false);
  EXPECT_EQ(refused, (std::vector<std::string>{"IsWow64Process2", "IsWow64Process2"}));
  EXPECT_TRUE(withFunction == "x86" || withFunction == "x64" || withFunction == "arm64") << withFunction;
  EXPECT_EQ(fallback, withFunction);
}
#endif

// ---- The PC, the account, a folder's real path ----

// The first line a program found through PATH prints, as the system's own
// answer.
std::string firstLineOf(const std::string& name, std::vector<std::string> args) {
  const std::optional<std::string> program = findOnPath(name);
  if (!program) return "<no " + name + " on PATH>";
  const Result<ProcessOutput> run = runCaptured(*program, args);
  if (!run) return "<" + i18n::say(run.error()) + ">";
  EXPECT_EQ(run.value().exitCode, 0) << name << ": " << run.value().output;
  const std::string& output = run.value().output;
  return output.substr(0, output.find_first_of("\r\n"));
}

TEST(WindowsFacts, TheComputerNameIsTheHostName) {
  const std::string name = computerName();
  ASSERT_FALSE(name.empty());
  // The host name as hostname prints it (Wine's in capitals: host names
  // are the same in any letter case).
  EXPECT_EQ(asciiLower(name), asciiLower(firstLineOf("hostname", {})));
  // COMPUTERNAME holds the NetBIOS name: the same name, in capitals and cut
  // to 15 characters.
  const std::optional<std::string> netbios = getEnv("COMPUTERNAME");
  ASSERT_TRUE(netbios && !netbios->empty());
  EXPECT_EQ(asciiLower(name.substr(0, 15)), asciiLower(*netbios));
}

TEST(WindowsFacts, TheUserNameIsTheAccountOfTheSession) {
  const std::optional<std::string> user = getEnv("USERNAME");
  ASSERT_TRUE(user && !user->empty());
  EXPECT_EQ(userName(), *user);
}

// The real path of a folder: a full path, its "." and ".." taken, its
// separators backslashes, whichever way it was written.
TEST(WindowsFacts, TheRealPathIsTheFullPathOfTheFolder) {
  test::TempDir dir;
  ASSERT_TRUE(makeDirs(dir / "real\\PC LIS\\files"));
  const std::wstring full = win::fullPathOf(win::wide(dir / "real\\PC LIS"));
  std::wstring longName(MAX_PATH * 4, L'\0');
  const DWORD n = ::GetLongPathNameW(full.c_str(), longName.data(), static_cast<DWORD>(longName.size()));
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, longName.size());
  longName.resize(n);
  const std::string folder = cleanPath(win::narrow(longName));

  std::string slashed = dir / "real\\PC LIS";
  for (char& c : slashed)
    if (c == '\\') c = '/';
  const std::string given[] = {
      dir / "real\\PC LIS",
      dir.path() + "\\real\\PC LIS\\files\\..",
      dir.path() + "\\real\\.\\PC LIS\\",
      slashed,
  };
  for (const std::string& path : given) {
    const Result<std::string> real = realPath(path);
    ASSERT_TRUE(real) << path << ": " << i18n::say(real.error());
    EXPECT_EQ(asciiLower(real.value()), asciiLower(folder)) << path;
    EXPECT_EQ(real.value().find(".."), std::string::npos) << path;
  }
  const std::string saved = workingDir();
  ASSERT_TRUE(setWorkingDir(dir / "real"));
  const Result<std::string> relative = realPath("PC LIS");
  ASSERT_TRUE(setWorkingDir(saved));
  ASSERT_TRUE(relative) << i18n::say(relative.error());
  EXPECT_EQ(asciiLower(relative.value()), asciiLower(folder));
}

}  // namespace
}  // namespace fm
