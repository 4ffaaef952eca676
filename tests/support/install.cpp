/*
 * Builds a small installation on disk, with generated template archives, and points the engine's
 * selected root at it while an Install lives. The constructor lays out the folder and selects it
 * last, and the destructor selects the earlier root again before the members undo the rest. Tests
 * then add templates, run engine operations and compare contents through read or snapshot. The
 * free functions work on the outcome: cutOff turns a finished backup folder back into an
 * interrupted one, and the template builders supply archives for particular cases.
 */
#include "tests/support/install.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/backup/backup_store.h"
#include "engine/operations/selected_root.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/zip_builder.h"

namespace fm::test {

namespace {

// Walks depth first, with rel as the path below base and empty for base itself. A folder gets an
// entry of its own, ending in a backslash with empty content, so even an empty folder shows in a
// comparison. A folder that cannot be listed adds no entries below it and raises no test failure.
void collect(const std::string& base, const std::string& rel,
             std::vector<std::pair<std::string, std::string>>& out) {
  const std::string path = rel.empty() ? base : joinPath(base, rel);
  Result<std::vector<DirEntry>> entries = listDir(path);
  if (!entries) return;
  for (const DirEntry& e : entries.value()) {
    const std::string child = rel.empty() ? e.name : rel + "\\" + e.name;
    if (e.isDir) {
      out.emplace_back(child + "\\", "");
      collect(base, child, out);
    } else {
      out.emplace_back(child, readFile(joinPath(base, child)));
    }
  }
}

}  // namespace

// The salt goes into both the layout and the image, so two templates with the same calibri count
// still differ in both entries. The Arial line is there even when calibri is 0.
std::string templateBytes(int calibri, std::string_view salt) {
  std::string layout = "<?xml version=\"1.0\"?><report id=\"" + std::string(salt) + "\">";
  for (int i = 0; i < calibri; ++i) layout += "<font name=\"Calibri\"/>";
  layout += "<font name=\"Arial\"/></report>";
  ZipSpec archive;
  ZipEntrySpec xml;
  xml.name = "layout.xml";
  xml.data = layout;
  archive.entries.push_back(xml);
  ZipEntrySpec image;
  image.name = "images/logo.bin";
  image.data = std::string(2000, '\x42') + std::string(salt);
  // Method 0 stores the bytes uncompressed.
  image.method = 0;
  archive.entries.push_back(image);
  return buildZip(archive);
}

void removeRecoveryData(const std::string& folder) {
  Result<std::vector<DirEntry>> entries = listDir(folder);
  ASSERT_TRUE(entries) << folder;
  for (const DirEntry& entry : entries.value()) {
    // The size test comes first because size() - 5 is unsigned and would wrap for a shorter name;
    // a file named just ".par2" is left alone.
    if (entry.name.size() > 5 && entry.name.compare(entry.name.size() - 5, 5, ".par2") == 0) {
      ASSERT_TRUE(removePath(joinPath(folder, entry.name)));
    }
  }
}

void cutOff(const Install& install, const std::string& folder,
            const std::vector<std::string>& stillRewritten) {
  // The manifest is read before it is deleted: its template names and digests are what the journal
  // below is made from.
  const std::optional<engine::PatchManifest> manifest = engine::readManifest(folder);
  ASSERT_TRUE(manifest) << folder;
  ASSERT_TRUE(removePath(joinPath(folder, "manifest.json")));
  removeRecoveryData(folder);
  std::string journal;
  for (const auto& [name, hash] : manifest->Templates) {
    journal += name + "\t" + hash.Original + "\t" + hash.Patched + "\n";
    // The journal gets a line for each template of the manifest, but only those not in
    // stillRewritten are put back from the backup copy and given a leftover temporary file.
    if (std::find(stillRewritten.begin(), stillRewritten.end(), name) == stillRewritten.end()) {
      writeFile(install.templatePath(name), readFile(joinPath(folder, name)));
      writeFile(install.templatePath(name) + ".halvoran_tmp", "half of a rewrite");
    }
  }
  writeFile(joinPath(folder, "apply.journal"), journal);
}

std::string unrewritableTemplate() {
  // Extra data of 65,530 bytes (one field of another tool's): with the
  // rewrite's own 9-byte field it no longer fits its 16-bit length.
  ZipEntrySpec data = zipEntry("data.bin", "x");
  // An extra field starts with a two-byte id and a two-byte little-endian length: f6 ff is 0xfff6,
  // or 65,526, the count of filler bytes. With the 4 header bytes that makes 65,530, and 9 more
  // give 65,539, past the limit of 65,535.
  data.extra = std::string("\xfe\xca\xf6\xff", 4) + std::string(65526, 'e');
  ZipSpec archive;
  archive.entries = {zipEntry("layout.xml", "Calibri"), data};
  return buildZip(archive);
}

std::string stubbornTemplate(std::string_view salt) {
  ZipSpec archive;
  archive.entries = {
      zipEntry("layout.xml", "<font name=\"Calibri\"/><font name=\"CALIBRI\"/>" + std::string(salt)),
      zipEntry("logo.bin", std::string(500, 'L'), 0)};
  return buildZip(archive);
}

// dir_ is declared before path_, so its path is ready when PATH is set, and it is destroyed after
// it, so PATH is restored before the folder goes. savedRoot_ must be taken before the body selects
// the new root.
Install::Install() : path_("PATH", nativePathText(dir_.path())), savedRoot_(engine::selectedRoot()) {
  root_ = dir_ / "PC LIS";
  writeFile(joinPath(root_, "LIS.exe"), "MZ lis program");
  writeFile(joinPath(root_, "Ng.Data.dll"), "MZ data");
  writeFile(joinPath(root_, "URIT_5160.dll"), "MZ urit");
  Status made = makeDirs(joinPath(root_, "files", "template"));
  // A constructor cannot use the ASSERT macros, which return from the function, so a failure here
  // is recorded and construction goes on.
  EXPECT_TRUE(made);
  engine::setSelectedRoot(root_);
}

Install::~Install() { engine::setSelectedRoot(savedRoot_); }

std::string Install::templatePath(std::string_view name) const {
  return joinPath(root_, "files", "template", name);
}

// Gives the path only; the constructor does not create this folder.
std::string Install::backupRoot() const { return joinPath(root_, "Halvoran_LIS_Tools", "backups", "print"); }

std::string Install::olderBackupRoot() const {
  return joinPath(root_, "Halvoran_Maintenance", "backups", "print");
}

void Install::addTemplate(std::string_view name, int calibri) {
  writeFile(templatePath(name), templateBytes(calibri, name));
}

void Install::addTemplateBytes(std::string_view name, const std::string& bytes) {
  writeFile(templatePath(name), bytes);
}

std::string Install::read(std::string_view templateName) const {
  return readFile(templatePath(templateName));
}

std::vector<std::pair<std::string, std::string>> Install::snapshot() const {
  std::vector<std::pair<std::string, std::string>> files;
  collect(root_, "", files);
  // Sorted by path, so two snapshots can be compared directly whatever order the listings came in.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace fm::test
