#include "engine/install/checks.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/work/parallel.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "platform/syserror.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

// Streaming chunk of fileHash and copyFile.
constexpr std::size_t kChunk = 256 * 1024;

}  // namespace

Status validateRoot(std::string_view root) {
  const Result<FileInfo> exe = fileInfo(joinPath(root, "LIS.exe"));
  if (!exe || exe.value().isDir) return i18n::keyedError("badroot");
  const Result<FileInfo> templates = fileInfo(joinPath(root, "files", "template"));
  if (!templates || !templates.value().isDir) return i18n::keyedError("badtemplate");
  return {};
}

bool lisRunning() { return checkLisRunning().state == RunningCheck::State::kYes; }

RunningCheck checkLisRunning() {
  RunningCheck check;
  check.state = RunningCheck::State::kUnknown;
  const std::optional<std::string> tasklist = findOnPath("tasklist");
  if (!tasklist) {
    check.cause = RunningCheck::Cause::kNoTasklist;
    return check;
  }
  check.program = *tasklist;
  // A program of that name in the working folder that is not the one found
  // through PATH is one that Windows could have been tricked into running:
  // run nothing.
  if (const std::optional<std::string> planted = findInWorkingDir("tasklist")) {
    if (!sameFile(*planted, *tasklist)) {
      check.cause = RunningCheck::Cause::kPlanted;
      check.program = *planted;
      return check;
    }
  }
  const std::vector<std::string> args = {"/FI", "IMAGENAME eq LIS.exe", "/NH"};
  const Result<ProcessOutput> run = runCaptured(*tasklist, args);
  if (!run) {
    check.cause = RunningCheck::Cause::kNotStarted;
    check.error = run.error();
    return check;
  }
  if (run.value().exitCode != 0) {
    check.cause = RunningCheck::Cause::kExitStatus;
    check.exitCode = run.value().exitCode;
    check.output = std::string(trimSpace(run.value().output));
    return check;
  }
  const bool found = asciiLower(run.value().output).find("lis.exe") != std::string::npos;
  check.state = found ? RunningCheck::State::kYes : RunningCheck::State::kNo;
  return check;
}

Result<std::string> fileHash(std::string_view path) {
  Result<File> opened = openRead(path);
  if (!opened) return opened.error();
  File& file = opened.value();
  Sha256 sha;
  std::vector<char> buffer(kChunk);
  for (;;) {
    Result<std::size_t> n = file.read(buffer);
    if (!n) return n.error();
    if (n.value() == 0) break;
    sha.update(std::string_view(buffer.data(), n.value()));
  }
  return sha.finishHex();
}

Status copyFile(std::string_view source, std::string_view target, std::string* digest) {
  Result<File> in = openRead(source);
  if (!in) return in.error();
  if (Status made = makeDirs(dirName(target)); !made) return made;
  Result<File> out = createFile(target, kFileMode);
  if (!out) return out.error();
  Sha256 sha;
  std::vector<char> buffer(kChunk);
  for (;;) {
    Result<std::size_t> n = in.value().read(buffer);
    if (!n) return n.error();
    if (n.value() == 0) break;
    const std::string_view chunk(buffer.data(), n.value());
    if (digest != nullptr) sha.update(chunk);
    if (Status written = out.value().write(chunk); !written) return written;
  }
  if (digest != nullptr) {
    Result<std::string> sum = sha.finishHex();
    if (!sum) return sum.error();
    *digest = std::move(sum).value();
  }
  // Durable before anything relies on the copy (a backup copy before its
  // template is swapped, a restored copy before its rename).
  if (Status synced = out.value().sync(); !synced) return synced;
  return out.value().close();
}

Result<std::string> firstDifference(std::string_view copy, std::string_view source) {
  Result<File> a = openRead(copy);
  if (!a) return a.error();
  Result<File> b = openRead(source);
  if (!b) return b.error();
  std::vector<char> left(kChunk), right(kChunk);
  std::uint64_t offset = 0;
  for (;;) {
    Result<std::size_t> n = a.value().read(left);
    if (!n) return n.error();
    Result<std::size_t> m = b.value().read(right);
    if (!m) return m.error();
    const std::size_t both = std::min(n.value(), m.value());
    const auto [x, y] =
        std::mismatch(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(both), right.begin());
    if (x != left.begin() + static_cast<std::ptrdiff_t>(both)) {
      return i18n::fill(i18n::tr("copyByte"),
                        {static_cast<long long>(offset + static_cast<std::uint64_t>(x - left.begin()))});
    }
    offset += both;
    if (n.value() != m.value() || n.value() == 0) break;
  }
  Result<std::uint64_t> copySize = a.value().size();
  if (!copySize) return copySize.error();
  Result<std::uint64_t> sourceSize = b.value().size();
  if (!sourceSize) return sourceSize.error();
  if (copySize.value() == sourceSize.value()) return std::string();
  return i18n::fill(i18n::tr("copySize"),
                    {static_cast<long long>(copySize.value()), static_cast<long long>(sourceSize.value())});
}

Result<std::string> copyReadBack(std::string_view source, std::string_view target, std::string_view name,
                                 std::string_view expected) {
  std::string difference;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // With a recorded digest the copy is held against that one (whoever
    // passes expected has checked the source against it): the source need
    // not be digested on the way.
    std::string copied;
    // A file of its own: a file at target may be another name of source.
    // A folder there is left for the copy to fail on.
    if (Result<FileInfo> there = fileInfo(target); there && !there.value().isDir) (void)removePath(target);
    if (Status copy = copyFile(source, target, expected.empty() ? &copied : nullptr); !copy)
      return copy.error();
    const std::string_view want = expected.empty() ? std::string_view(copied) : expected;
    Result<std::string> readBack = fileHash(target);
    if (!readBack) return readBack.error();
    if (readBack.value() == want) return readBack;
    Result<std::string> where = firstDifference(target, source);
    if (!where) return where.error();
    if (where.value().empty()) {
      // The copy is its source: the source itself is not what was recorded,
      // and writing again cannot help.
      difference = i18n::fill(i18n::tr("copyDigest"), {want, readBack.value()});
      break;
    }
    difference = where.value();
  }
  (void)removePath(target);
  return i18n::keyedError("copyNotProven", {name, nativePathText(target), difference});
}

Result<std::string> coreFingerprint(std::string_view root) {
  // The files' digests are taken on every thread, then joined in order.
  std::vector<std::optional<Result<std::string>>> digests(kCoreFiles.size());
  forEachIndex(kCoreFiles.size(), [&](std::size_t i) {
    const std::string path = joinPath(root, kCoreFiles[i]);
    // Only a core file that is absent is left out; one whose lookup fails
    // otherwise may be there, and leaving it out would tie the backups to
    // other core files than the installation's.
    Result<FileInfo> info = fileInfo(path);
    if (info) {
      digests[i] = fileHash(path);
    } else if (!isNotFoundCode(info.error().code())) {
      digests[i] = Result<std::string>(info.error());
    }
  });
  Sha256 sha;
  for (std::size_t i = 0; i < kCoreFiles.size(); ++i) {
    if (!digests[i]) continue;
    const Result<std::string>& digest = *digests[i];
    if (!digest) return digest.error();
    std::string line(kCoreFiles[i]);
    line.append(":").append(digest.value()).append("\n");
    sha.update(line);
  }
  return sha.finishHex();
}

}  // namespace fm::engine
