/*
 * Runs the file functions against real files in a temporary folder, which each test makes for
 * itself. Paths are written with backslashes and in UTF-8. Outcomes come back as Result or Status,
 * and a test checks for success before it uses the value. Failures go through expectFsError where
 * the text has a single path, so the operation names and the format of the message are fixed here
 * for the callers that show them. The later tests cover paths that need special care: non-ASCII,
 * very long, malformed, or naming a folder where a file is expected.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "i18n/say.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/temp_dir.h"

namespace fm {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A file-system error reads "<op> <path>: <system message>", the path as the
// system writes it, the message a single line without trailing line breaks.
void expectFsError(const Error& error, const std::string& op, const std::string& path) {
  const std::string prefix = op + " " + nativePathText(path) + ": ";
  // A fatal assertion leaves only this helper, not the test that called it. It is needed here
  // because the substr below would throw if the text were shorter than the prefix.
  ASSERT_EQ(i18n::say(error).substr(0, prefix.size()), prefix) << i18n::say(error);
  const std::string message = i18n::say(error).substr(prefix.size());
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  // The system's error number must be kept beside the text.
  EXPECT_NE(error.code(), 0);
}

TEST(Fs, CreateWriteReadRoundTrip) {
  TempDir dir;
  const std::string path = dir / "a.bin";
  std::string bytes(200000, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats. Zero bytes and
  // line breaks are therefore included, and a text-mode conversion would show up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  {
    Result<File> file = createFile(path);
    ASSERT_TRUE(file) << i18n::say(file.error());
    ASSERT_TRUE(file.value().write(bytes));
    ASSERT_TRUE(file.value().sync());
    ASSERT_TRUE(file.value().close());
  }
  EXPECT_EQ(readFile(path), bytes);
  Result<FileInfo> info = fileInfo(path);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info.value().isDir);
  EXPECT_FALSE(info.value().readOnly);
  EXPECT_EQ(info.value().size, bytes.size());
}

TEST(Fs, CreateCutsAnExistingFileToZero) {
  TempDir dir;
  const std::string path = dir / "t.tpf";
  writeFile(path, "a much longer original content");
  // The new content is shorter than the old, so a file that was not cut would keep the old tail
  // after it.
  ASSERT_TRUE(writeWholeFile(path, "short"));
  EXPECT_EQ(readFile(path), "short");
}

TEST(Fs, ReadReportsEndOfFileAsZero) {
  TempDir dir;
  writeFile(dir / "f", "abc");
  Result<File> file = openRead(dir / "f");
  ASSERT_TRUE(file);
  char buffer[16];
  // The buffer is larger than the file, so the first read returns fewer bytes than asked for. That
  // is not yet the end of the file; only a successful read of 0 bytes is.
  Result<std::size_t> n = file.value().read(buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(n.value(), 3u);
  n = file.value().read(buffer);
  ASSERT_TRUE(n);
  EXPECT_EQ(n.value(), 0u);
}

TEST(Fs, ErrorsNameTheOperationAndThePath) {
  TempDir dir;
  const std::string missing = dir / "missing\\LIS.exe";
  Result<File> opened = openRead(missing);
  ASSERT_FALSE(opened);
  expectFsError(opened.error(), "open", missing);

  Result<FileInfo> info = fileInfo(missing);
  ASSERT_FALSE(info);
  expectFsError(info.error(), "stat", missing);

  Status removed = removePath(missing);
  ASSERT_FALSE(removed);
  expectFsError(removed.error(), "remove", missing);

  Result<std::vector<DirEntry>> listed = listDir(dir / "missing");
  ASSERT_FALSE(listed);
  // Listing a missing folder fails under the name "open", the same operation as for a file.
  expectFsError(listed.error(), "open", dir / "missing");

  // A file where a folder is expected.
  writeFile(dir / "file", "x");
  // The error names the element that stands in the way, not the whole path asked for, so the text
  // is searched for that shorter path.
  Status made = makeDirs(dir / "file\\sub");
  ASSERT_FALSE(made);
  EXPECT_NE(i18n::say(made.error()).find("mkdir " + nativePathText(dir / "file")), std::string::npos)
      << i18n::say(made.error());
  // An existing path is accepted only if it is a folder.
  Status madeOnFile = makeDirs(dir / "file");
  ASSERT_FALSE(madeOnFile);
  expectFsError(madeOnFile.error(), "mkdir", dir / "file");
}

TEST(Fs, RenameErrorNamesBothPaths) {
  TempDir dir;
  const std::string from = dir / "absent.tpf";
  const std::string to = dir / "absent.tpf.halvoran_old";
  Status renamed = renameReplace(from, to);
  ASSERT_FALSE(renamed);
  // This message holds two paths, source first, so the helper for a single path does not fit.
  const std::string prefix = "rename " + nativePathText(from) + " " + nativePathText(to) + ": ";
  EXPECT_EQ(i18n::say(renamed.error()).substr(0, prefix.size()), prefix) << i18n::say(renamed.error());
  EXPECT_GT(i18n::say(renamed.error()).size(), prefix.size());
}

TEST(Fs, RenameReplacesTheTarget) {
  TempDir dir;
  writeFile(dir / "new", "new content");
  writeFile(dir / "old", "old");
  ASSERT_TRUE(renameReplace(dir / "new", dir / "old"));
  EXPECT_EQ(readFile(dir / "old"), "new content");
  // The source name must be gone, which tells a move from a copy.
  EXPECT_FALSE(fileInfo(dir / "new"));
}

TEST(Fs, MakeDirsCreatesEveryMissingFolder) {
  TempDir dir;
  const std::string deep = dir / "Halvoran_LIS_Tools\\backups\\print\\3f2a9c0d41b7e655_20240315_142507";
  ASSERT_TRUE(makeDirs(deep));
  ASSERT_TRUE(makeDirs(deep));  // existing is fine
  Result<FileInfo> info = fileInfo(deep);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info.value().isDir);
}

TEST(Fs, ListDirGivesNamesAndKinds) {
  TempDir dir;
  writeFile(dir / "B.tpf", "");
  writeFile(dir / "a.tpf", "");
  ASSERT_TRUE(makeDirs(dir / "x.tpf"));
  Result<std::vector<DirEntry>> listed = listDir(dir.path());
  ASSERT_TRUE(listed) << i18n::say(listed.error());
  std::vector<DirEntry> entries = listed.value();
  // The order of a listing is not relied on, so it is sorted first. The comparison is by bytes,
  // which puts B (0x42) before a (0x61).
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "B.tpf");
  EXPECT_FALSE(entries[0].isDir);
  EXPECT_EQ(entries[1].name, "a.tpf");
  EXPECT_EQ(entries[2].name, "x.tpf");
  EXPECT_TRUE(entries[2].isDir);
}

TEST(Fs, RemoveDeletesFilesAndEmptyFolders) {
  TempDir dir;
  writeFile(dir / "f", "x");
  ASSERT_TRUE(makeDirs(dir / "d"));
  ASSERT_TRUE(removePath(dir / "f"));
  ASSERT_TRUE(removePath(dir / "d"));
  EXPECT_FALSE(fileInfo(dir / "f"));
  EXPECT_FALSE(fileInfo(dir / "d"));
}

TEST(Fs, NonAsciiNamesWork) {
  TempDir dir;
  const std::string name = "\xE5\xA0\xB1\xE8\xA1\xA8 R&D.tpf";  // 報表 R&D.tpf
  const std::string folder = dir / "\xE6\xAA\xA2\xE9\xA9\x97";  // 檢驗
  // The folder is not made beforehand; the test's writeFile is relied on to create it.
  writeFile(joinPath(folder, name), "content");
  Result<std::vector<DirEntry>> listed = listDir(folder);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].name, name);
  EXPECT_EQ(readFile(joinPath(folder, name)), "content");
}

TEST(Fs, LongPathsWork) {
  TempDir dir;
  // Well past 259 characters, in elements of an ordinary length.
  std::string path = dir.path();
  // Each round adds a separator and 47 characters, and the letter changes from one folder to the
  // next. The whole path gets long while each element stays well below the usual limit of 255.
  for (int i = 0; path.size() < 400; ++i)
    path = joinPath(path, "folder_" + std::string(40, static_cast<char>('a' + i % 26)));
  // The second makeDirs call runs only if the first one failed, to get the text of the error.
  ASSERT_TRUE(makeDirs(path)) << i18n::say(makeDirs(path).error());
  const std::string file = joinPath(path, "Report1.tpf");
  ASSERT_GT(file.size(), 259u);
  writeFile(file, "long");
  EXPECT_EQ(readFile(file), "long");
  Result<std::vector<DirEntry>> listed = listDir(path);
  ASSERT_TRUE(listed) << i18n::say(listed.error());
  ASSERT_EQ(listed.value().size(), 1u);
  // Renaming, querying and removing take their own paths to the system, so each is tried beyond
  // the length limit too.
  ASSERT_TRUE(renameReplace(file, file + ".halvoran_old"));
  Result<FileInfo> info = fileInfo(file + ".halvoran_old");
  ASSERT_TRUE(info);
  EXPECT_EQ(info.value().size, 4u);
  ASSERT_TRUE(removePath(file + ".halvoran_old"));
  // Errors show the path as given, never its extended-length form.
  Result<File> missing = openRead(file);
  ASSERT_FALSE(missing);
  expectFsError(missing.error(), "open", file);
}

TEST(Fs, BadPathTextsAreRefusedNotTruncated) {
  TempDir dir;
  writeFile(dir / "a", "x");
  // The length is given because a plain literal would end at the zero byte. The path continues
  // after the existing file "a", so a call that stopped at the zero would reach that file and
  // appear to succeed.
  const std::string withZero = dir / "a" + std::string("\0b", 2);
  Result<File> opened = openRead(withZero);
  ASSERT_FALSE(opened);
  EXPECT_EQ(i18n::say(opened.error()).rfind("open ", 0), 0u);
  EXPECT_FALSE(createFile(withZero));
  EXPECT_FALSE(fileInfo(withZero));

  // The bytes FF and FE do not occur in valid UTF-8, so this name cannot be converted to a system
  // path.
  const std::string invalid = dir / "\xFF\xFE.tpf";
  EXPECT_FALSE(createFile(invalid));
  EXPECT_FALSE(makeDirs(invalid));
  EXPECT_FALSE(renameReplace(dir / "a", invalid));
  EXPECT_TRUE(fileInfo(dir / "a"));  // nothing was renamed

  // 40000 characters are more than the roughly 32767 that Windows allows even for extended-length
  // paths.
  const std::string overLong = dir / std::string(40000, 'x');
  Result<File> tooLong = createFile(overLong);
  ASSERT_FALSE(tooLong);
  expectFsError(tooLong.error(), "open", overLong);
}

TEST(Fs, ReadWholeFileRefusesLargerFilesAndFolders) {
  TempDir dir;
  writeFile(dir / "big", std::string(5000, 'x'));
  // The limit is inclusive: 5000 bytes are refused at 4096 but accepted at exactly 5000.
  Result<std::string> big = readWholeFile(dir / "big", 4096);
  ASSERT_FALSE(big);
  expectFsError(big.error(), "read", dir / "big");
  ASSERT_TRUE(readWholeFile(dir / "big", 5000));

  ASSERT_TRUE(makeDirs(dir / "folder"));
  EXPECT_FALSE(readWholeFile(dir / "folder", 4096));
}

TEST(Fs, ReadingAFolderFailsWithAReadError) {
  TempDir dir;
  ASSERT_TRUE(makeDirs(dir / "Ng.Data.dll"));
  Result<File> opened = openRead(dir / "Ng.Data.dll");
  // Opening a folder succeeds and the failure comes with the first read, so a caller cannot take a
  // successful open as proof that the path is a file.
  ASSERT_TRUE(opened) << i18n::say(opened.error());
  char buffer[16];
  Result<std::size_t> n = opened.value().read(buffer);
  ASSERT_FALSE(n);
  expectFsError(n.error(), "read", dir / "Ng.Data.dll");
}

}  // namespace
}  // namespace fm
