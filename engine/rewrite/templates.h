#pragma once
// Report templates: the .tpf files (ZIP archives) of a PC LIS main folder,
// the count of their Calibri references, and a rewritten copy of one with
// those references naming Arial. None of these changes a template.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace fm::engine {

class MemoryBudget;

// root\files\template.
std::string templateFolder(std::string_view root);

// Whether a name is a template's: it ends with ".tpf" in any ASCII letter
// case (".TPF", ".Tpf"), as Windows, Explorer and PC LIS treat extensions
// alike. A name of just those four characters is one too.
bool isTemplateName(std::string_view name);

// The paths of the entries of the template folder (files and folders alike,
// no sub-folders searched) whose names are template names, in ascending byte
// order of the names. Two names that differ only in letter case (possible
// where the file system tells them apart) are two templates. A missing or
// unreadable folder gives no paths; there is no error.
std::vector<std::string> templateFiles(std::string_view root);

// The sum of the reference counts of the template's XML entries, each read
// and verified against its size and CRC-32. Errors: the file system's or the
// archive reader's. With budget given, the entries' memory is taken from it
// (and waited for) while they are read; so for tallyProblemFonts and
// patchTemplate.
Result<std::int64_t> countProblemFonts(std::string_view templatePath, MemoryBudget* budget = nullptr);

// A template's references: all of them (countProblemFonts), and those that
// the rewrite leaves alone, being in another letter case than the ones it
// replaces (such as "CALIBRI"): the reference count of the rewritten texts.
// Apart from them, the references in XML entries written in UTF-16, which
// the count (reading bytes) does not find and the rewrite does not rewrite,
// with the names of those entries in directory order.
struct ReferenceTally {
  std::int64_t references = 0;
  std::int64_t leftAlone = 0;
  std::int64_t utf16 = 0;
  std::vector<std::string> utf16Entries;
};

// The template read whole: every entry, XML or not, read and verified
// against its size and CRC-32 (and its data descriptor), each once, with the
// references of countProblemFonts, those left alone and those in UTF-16.
// So a template that gives a tally can be read whole, as the rewrite reads
// it. Errors: the file system's or the archive reader's, for the first entry
// that cannot be read (such as "zip: checksum error" in an image entry, or
// "zip: unsupported compression algorithm").
Result<ReferenceTally> tallyProblemFonts(std::string_view templatePath, MemoryBudget* budget = nullptr);

// A template opened for reading its entries one at a time, each as the
// rewrite reads it: decompressed and verified against its size and CRC-32
// (and its data descriptor) by the archive reader.
class TemplateEntries {
 public:
  // Errors: the file system's or the archive reader's.
  static Result<TemplateEntries> open(std::string_view templatePath);
  TemplateEntries(TemplateEntries&&) noexcept;
  TemplateEntries& operator=(TemplateEntries&&) noexcept;
  ~TemplateEntries();

  // The entry at index (central-directory order) into text, its memory
  // reused; false where there is no such entry, it has another name, or it
  // cannot be read.
  bool read(std::size_t index, std::string_view name, std::string& text) const;

 private:
  struct Opened;
  explicit TemplateEntries(std::unique_ptr<Opened> opened);
  std::unique_ptr<Opened> opened_;
};

// Writes the rewritten archive of the template to output (creating its
// folders) and gives the number of references handled: for each XML entry
// that the replacement chain changes, the reference count of its text before
// the chain. The output is verified by reading its directory again. On any
// failure after the output was created it is removed; the template is never
// changed.
// With digest given, the SHA-256 digest text of the output is put there,
// computed from the bytes as they were written. With unreadable given, it
// tells whether what failed was that reading of the output's directory
// (written whole, flushed, and not given back by the disk as an archive):
// a failure of the output, not of the template, which writing it once more
// may mend.
Result<std::int64_t> patchTemplate(std::string_view templatePath, std::string_view output,
                                   std::string* digest = nullptr, MemoryBudget* budget = nullptr,
                                   bool* unreadable = nullptr);

}  // namespace fm::engine
