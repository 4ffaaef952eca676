#pragma once
// Putting a template's new content in place through a file beside it, so
// that a template is only ever replaced by a complete file: P.halvoran_tmp
// holds the new content and is renamed over the template. P.halvoran_old is
// the set-aside name that earlier versions used between two renames.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace fm::engine {

std::string tempPathOf(std::string_view templatePath);  // P + ".halvoran_tmp"

// A swap that an earlier run did not finish: the template at path is
// missing and setAside (path + ".halvoran_old") holds it.
struct InterruptedSwap {
  std::string setAside;
  std::string path;
};
// Every such swap of the template folder, in the folder's listing order.
// Reads only.
std::vector<InterruptedSwap> interruptedSwaps(std::string_view root);

// Renames every NAME.tpf.halvoran_old of the template folder (NAME.tpf being
// a template name, its extension in any letter case) whose NAME.tpf is
// missing back to NAME.tpf: a swap that an earlier run did not finish
// (it died between its two renames). Failures are left for the operation's
// own steps to meet.
void repairInterruptedSwaps(std::string_view root);

// Removes every NAME.tpf.halvoran_tmp and NAME.tpf.halvoran_old of the
// template folder: a swap's file that a run which is no longer running left.
// Call after repairInterruptedSwaps, with the folder's lock held. Failures
// are ignored.
void removeSwapLeftovers(std::string_view root);

// Renames from over the template at path. A read-only template (installed
// from a CD, set so by a deployment tool or an administrator) cannot be
// replaced as it stands on Windows: its attribute is cleared just before the
// rename and set on the new file right after it, so the template keeps it.
// When the rename fails the attribute is set back. Errors: the file system's
// (attrib or rename, naming the template). When given, renamed tells whether
// the rename happened: an error with renamed true (the attribute could not be
// set again) leaves the new content in place.
Status replaceTemplate(std::string_view from, std::string_view path, bool* renamed = nullptr);

// Copies source to the temporary file beside the template at path, flushed
// to the disk and read back (copyReadBack: it must be source's bytes, and
// have the digest expected where one is given); on failure the temporary
// file is removed. Errors: the file system's, or copyNotProven.
Status stageCopy(std::string_view source, std::string_view path, std::string_view expected = {});

// Replaces the template at path by a copy of source: the copy is staged
// first (stageCopy) and renamed over the template (replaceTemplate), so that
// a failed copy leaves the template as it was. The temporary file is removed
// on failure. Errors: the file system's; renamed as for replaceTemplate.
Status replaceWithCopy(std::string_view source, std::string_view path, bool* renamed = nullptr,
                       std::string_view expected = {});

}  // namespace fm::engine
