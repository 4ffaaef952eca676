#pragma once
// A generated PC LIS main folder for the operation tests: core files and
// report templates that are real ZIP archives.

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scopes.h"
#include "tests/support/temp_dir.h"

namespace fm::test {

class Install {
 public:
  // A main folder with LIS.exe, two core DLLs and an empty template folder;
  // selectedRoot points at it, currentLang is English and PATH holds no
  // tasklist, for the life of the object.
  Install();
  ~Install();

  const std::string& root() const { return root_; }
  std::string templatePath(std::string_view name) const;
  std::string backupRoot() const;       // the current search root
  std::string olderBackupRoot() const;  // the older one

  // Adds a template: an archive with a layout entry naming Calibri `calibri`
  // times (none: no reference) and an image entry.
  void addTemplate(std::string_view name, int calibri);
  // Adds a template with the given bytes.
  void addTemplateBytes(std::string_view name, const std::string& bytes);

  std::string read(std::string_view templateName) const;
  // Every file under the main folder with its content, for before/after
  // comparisons.
  std::vector<std::pair<std::string, std::string>> snapshot() const;

 private:
  TempDir dir_;
  std::string root_;
  LangScope lang_{"en"};
  EnvScope path_;
  std::string savedRoot_;
};

// Removes the recovery data (backup*.par2) of a backup folder: what a run
// that never got past its manifest leaves.
void removeRecoveryData(const std::string& folder);

// Makes the finished Apply Fix run in the backup folder look like one cut
// off by a power cut: no manifest nor recovery data, its journal back, and only the templates
// in stillRewritten holding its rewrite (the others as if the run never
// reached their swap), with the temporary file of the next swap left beside
// its template.
void cutOff(const Install& install, const std::string& folder,
            const std::vector<std::string>& stillRewritten);

// A template archive as addTemplate makes it.
std::string templateBytes(int calibri, std::string_view salt = "");

// A template that reads whole but cannot be rewritten: an entry whose extra
// data leaves no room for the rewrite's own field ("zip: FileHeader.Extra
// too long"), beside an XML entry naming Calibri.
std::string unrewritableTemplate();

// A template that every Apply Fix finds references in: the rewrite replaces
// "Calibri" and leaves "CALIBRI" alone.
std::string stubbornTemplate(std::string_view salt);

}  // namespace fm::test
