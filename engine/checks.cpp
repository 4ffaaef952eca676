#include "engine/checks.h"

#include <optional>
#include <vector>

#include "engine/parallel.h"
#include "i18n/catalogue.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/sha256.h"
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

bool lisRunning() {
  const std::optional<std::string> tasklist = findOnPath("tasklist");
  if (!tasklist) return false;
  // A program of that name in the working folder that is not the one found
  // through PATH is one that Windows could have been tricked into running:
  // run nothing.
  if (const std::optional<std::string> planted = findInWorkingDir("tasklist")) {
    if (!sameFile(*planted, *tasklist)) return false;
  }
  const std::vector<std::string> args = {"/FI", "IMAGENAME eq LIS.exe", "/NH"};
  const Result<ProcessOutput> run = runCaptured(*tasklist, args);
  if (!run || run.value().exitCode != 0) return false;
  return asciiLower(run.value().output).find("lis.exe") != std::string::npos;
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

Result<std::string> coreFingerprint(std::string_view root) {
  // The files' digests are taken on every thread, then joined in order.
  std::vector<std::optional<Result<std::string>>> digests(kCoreFiles.size());
  forEachIndex(kCoreFiles.size(), [&](std::size_t i) {
    const std::string path = joinPath(root, kCoreFiles[i]);
    if (fileInfo(path)) digests[i] = fileHash(path);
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
