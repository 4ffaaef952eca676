/*
 * Puts new template content in place by renaming a finished file over the template, and deals with
 * the files an interrupted swap leaves behind. replaceWithCopy runs stageCopy and then
 * replaceTemplate; Restore calls the two itself, so that copies are staged on worker threads while
 * the renames stay in order. Nothing is remembered in memory: the suffix of a file's name tells
 * what it is. Repair has to come before leftover removal, which deletes set-aside files without
 * checking that their template exists.
 */
#include "engine/rewrite/template_swap.h"

#include <optional>

#include "engine/install/checks.h"
#include "engine/rewrite/templates.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

constexpr std::string_view kTempSuffix = ".halvoran_tmp";
constexpr std::string_view kOldSuffix = ".halvoran_old";

// The template's name of a swap's file named after it with suffix, or
// nothing when the name is not one.
std::optional<std::string_view> swappedTemplate(std::string_view name, std::string_view suffix) {
  if (!endsWith(name, suffix)) return std::nullopt;
  // The result is a view into name and lasts only as long as its characters do.
  // "A.tpf.halvoran_old" has 18 characters, less 13 for the suffix leaves "A.tpf".
  const std::string_view original = name.substr(0, name.size() - suffix.size());
  if (!isTemplateName(original)) return std::nullopt;
  return original;
}

}  // namespace

std::string tempPathOf(std::string_view templatePath) {
  return std::string(templatePath) + std::string(kTempSuffix);
}

std::vector<InterruptedSwap> interruptedSwaps(std::string_view root) {
  std::vector<InterruptedSwap> found;
  const std::string folder = templateFolder(root);
  Result<std::vector<DirEntry>> entries = listDir(folder);
  if (!entries) return found;
  for (const DirEntry& entry : entries.value()) {
    const std::optional<std::string_view> name = swappedTemplate(entry.name, kOldSuffix);
    if (entry.isDir || !name) continue;
    const std::string original = joinPath(folder, *name);
    if (fileInfo(original)) continue;  // the template is there: the old file is only a leftover
    found.push_back({joinPath(folder, entry.name), original});
  }
  return found;
}

void repairInterruptedSwaps(std::string_view root) {
  // The list is complete before the first rename, so the renames cannot disturb the folder
  // listing.
  for (const InterruptedSwap& swap : interruptedSwaps(root)) (void)renameReplace(swap.setAside, swap.path);
}

void removeSwapLeftovers(std::string_view root) {
  const std::string folder = templateFolder(root);
  Result<std::vector<DirEntry>> entries = listDir(folder);
  if (!entries) return;
  for (const DirEntry& entry : entries.value()) {
    if (entry.isDir) continue;
    if (swappedTemplate(entry.name, kTempSuffix) || swappedTemplate(entry.name, kOldSuffix)) {
      (void)removePath(joinPath(folder, entry.name));
    }
  }
}

Status replaceTemplate(std::string_view from, std::string_view path, bool* renamed) {
  if (renamed != nullptr) *renamed = false;
  Result<FileInfo> info = fileInfo(path);
  // A template whose info cannot be read counts as writable, so a missing one goes straight to the
  // rename.
  const bool readOnly = info && info.value().readOnly;
  if (readOnly) {
    if (Status cleared = setReadOnly(path, false); !cleared) return cleared;
  }
  if (Status moved = renameReplace(from, path); !moved) {
    if (readOnly) (void)setReadOnly(path, true);
    return moved;
  }
  // Set before the attribute step, so a failure there still reports the swap; undoRuns then counts
  // the line as put back.
  if (renamed != nullptr) *renamed = true;
  if (readOnly) return setReadOnly(path, true);
  return {};
}

Status stageCopy(std::string_view source, std::string_view path, std::string_view expected) {
  const std::string temp = tempPathOf(path);
  Result<std::string> copied = copyReadBack(source, temp, baseName(path), expected);
  if (!copied) {
    (void)removePath(temp);
    return copied.error();
  }
  return {};
}

Status replaceWithCopy(std::string_view source, std::string_view path, bool* renamed,
                       std::string_view expected) {
  // Cleared here too, because a failed staging returns before replaceTemplate could do it.
  if (renamed != nullptr) *renamed = false;
  if (Status staged = stageCopy(source, path, expected); !staged) return staged;
  const std::string temp = tempPathOf(path);
  if (Status replaced = replaceTemplate(temp, path, renamed); !replaced) {
    (void)removePath(temp);
    return replaced;
  }
  return {};
}

}  // namespace fm::engine
