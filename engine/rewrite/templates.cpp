#include "engine/rewrite/templates.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/chain/fonts.h"
#include "engine/work/lent_text.h"
#include "engine/work/parallel.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "zip/zip_codec.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace fm::engine {

namespace {

// An entry's size as the budget counts it: an entry over the reader's cap
// is refused before it is read.
std::uint64_t heldSize(const zip::Entry& entry) { return std::min(entry.uncompressedSize, kMaxEntrySize); }

// Which entries a reading of an archive reads, and whether it writes them
// again.
enum class Reading {
  kXml,      // the XML entries (countProblemFonts)
  kWhole,    // every entry (tallyProblemFonts)
  kRewrite,  // every entry, each written again (patchTemplate)
};

// What reading an archive's entries holds in memory: its largest entry (of
// the XML entries, when only they are read) in the text buffer, where the
// rewrite also replaces, and the largest room the whole-buffer codec takes
// beside it (the compressed data read, and for the rewrite the Deflate
// output the writer keeps from entry to entry).
std::uint64_t entryMemory(const zip::Reader& archive, Reading reading) {
  const bool rewrite = reading == Reading::kRewrite;
  std::uint64_t largest = 0;
  std::uint64_t codec = 0;
  for (const zip::Entry& entry : archive.entries()) {
    if (reading == Reading::kXml && !isXmlEntry(entry.name)) continue;
    largest = std::max(largest, heldSize(entry));
    if (!entry.isDir() && entry.uncompressedSize <= kMaxEntrySize) {
      codec = std::max(codec, zip::codecMemory(entry.uncompressedSize, entry.compressedSize,
                                               entry.method == zip::kDeflate, rewrite));
    }
  }
  return largest + codec;
}

// The share of the budget that reading the archive takes, held until the
// archive is done, with the text its entries are read into; with no budget,
// nothing is counted.
class BudgetShare {
 public:
  BudgetShare(MemoryBudget* budget, const zip::Reader& archive, Reading reading)
      : grant_(budget != nullptr ? budget->take(entryMemory(archive, reading)) : MemoryBudget::Grant()) {}
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  std::string& text() { return text_.text(); }

 private:
  // Declared after the grant: a large text is freed before the grant goes
  // back.
  MemoryBudget::Grant grant_;
  LentText text_;
};

// Writes every entry of the source into the writer, each read into text,
// rewriting XML entries; gives the handled count.
Result<std::int64_t> rewriteEntries(const zip::Reader& source, zip::Writer& writer, std::string& text) {
  std::int64_t handled = 0;
  for (const zip::Entry& entry : source.entries()) {
    if (Status begun = writer.begin(entry); !begun) return begun.error();
    if (Status read = source.readInto(entry, text); !read) return read.error();
    // The references are counted before the chain replaces them in the text
    // itself; a text the chain cannot change has nothing for it.
    if (isXmlEntry(entry.name) && chainMayChange(text)) {
      const std::int64_t references = referenceCount(text);
      if (replaceCalibriInPlace(text)) handled += references;
    }
    if (Status written = writer.write(text); !written) return written.error();
  }
  return handled;
}

// Reads the XML entries of the template (with Reading::kWhole every entry),
// in directory order, each verified against its size and CRC-32, and hands
// each XML entry's name and text to use.
template <class Use>
Status forEachXmlText(std::string_view templatePath, MemoryBudget* budget, Reading reading, Use&& use) {
  Result<zip::FileSource> file = zip::FileSource::open(templatePath);
  if (!file) return file.error();
  Result<zip::Reader> archive = zip::Reader::open(file.value());
  if (!archive) return archive.error();
  BudgetShare share(budget, archive.value(), reading);
  std::string& text = share.text();
  for (const zip::Entry& entry : archive.value().entries()) {
    const bool xml = isXmlEntry(entry.name);
    if (!xml && reading == Reading::kXml) continue;
    if (Status read = archive.value().readInto(entry, text); !read) return read;
    if (xml) use(entry.name, std::string_view(text));
  }
  return {};
}

}  // namespace

std::string templateFolder(std::string_view root) { return joinPath(root, "files", "template"); }

bool isTemplateName(std::string_view name) {
  static constexpr std::string_view kExtension = ".tpf";
  return name.size() >= kExtension.size() &&
         asciiLower(name.substr(name.size() - kExtension.size())) == kExtension;
}

std::vector<std::string> templateFiles(std::string_view root) {
  const std::string folder = templateFolder(root);
  Result<std::vector<DirEntry>> entries = listDir(folder);
  if (!entries) return {};
  std::vector<std::string> paths;
  for (const DirEntry& entry : entries.value()) {
    if (isTemplateName(entry.name)) paths.push_back(joinPath(folder, entry.name));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

Result<std::int64_t> countProblemFonts(std::string_view templatePath, MemoryBudget* budget) {
  std::int64_t count = 0;
  Status read =
      forEachXmlText(templatePath, budget, Reading::kXml,
                     [&](std::string_view, std::string_view text) { count += referenceCount(text); });
  if (!read) return read.error();
  return count;
}

Result<ReferenceTally> tallyProblemFonts(std::string_view templatePath, MemoryBudget* budget) {
  ReferenceTally tally;
  Status read = forEachXmlText(
      templatePath, budget, Reading::kWhole, [&](std::string_view name, std::string_view text) {
        const std::int64_t count = referenceCount(text);
        tally.references += count;
        tally.leftAlone += count - chainReplacementCount(text);
        if (const std::int64_t utf16 = utf16ReferenceCount(text, textForm(text)); utf16 > 0) {
          tally.utf16 += utf16;
          tally.utf16Entries.emplace_back(name);
        }
      });
  if (!read) return read.error();
  return tally;
}

struct TemplateEntries::Opened {
  explicit Opened(zip::FileSource opened) : file(std::move(opened)) {}
  zip::FileSource file;
  std::optional<zip::Reader> archive;  // reads file, which stays in place
};

TemplateEntries::TemplateEntries(std::unique_ptr<Opened> opened) : opened_(std::move(opened)) {}
TemplateEntries::TemplateEntries(TemplateEntries&&) noexcept = default;
TemplateEntries& TemplateEntries::operator=(TemplateEntries&&) noexcept = default;
TemplateEntries::~TemplateEntries() = default;

Result<TemplateEntries> TemplateEntries::open(std::string_view templatePath) {
  Result<zip::FileSource> file = zip::FileSource::open(templatePath);
  if (!file) return file.error();
  auto opened = std::make_unique<Opened>(std::move(file).value());
  Result<zip::Reader> archive = zip::Reader::open(opened->file);
  if (!archive) return archive.error();
  opened->archive.emplace(std::move(archive).value());
  return TemplateEntries(std::move(opened));
}

bool TemplateEntries::read(std::size_t index, std::string_view name, std::string& text) const {
  const std::vector<zip::Entry>& entries = opened_->archive->entries();
  if (index >= entries.size() || entries[index].name != name) return false;
  return static_cast<bool>(opened_->archive->readInto(entries[index], text));
}

Result<std::int64_t> patchTemplate(std::string_view templatePath, std::string_view output,
                                   std::string* digest, MemoryBudget* budget, bool* unreadable) {
  if (unreadable != nullptr) *unreadable = false;
  Result<zip::FileSource> file = zip::FileSource::open(templatePath);
  if (!file) return file.error();
  Result<zip::Reader> source = zip::Reader::open(file.value());
  if (!source) return source.error();
  BudgetShare share(budget, source.value(), Reading::kRewrite);
  if (Status made = makeDirs(dirName(output)); !made) return made.error();
  Result<File> created = createFile(output, kFileMode);
  if (!created) return created.error();
  File& out = created.value();

  const auto discard = [&](const Error& error) -> Result<std::int64_t> {
    if (out.isOpen()) (void)out.close();
    (void)removePath(output);
    return error;
  };
  Sha256 sha;
  zip::Writer writer(out, digest != nullptr ? &sha : nullptr);
  Result<std::int64_t> handled = rewriteEntries(source.value(), writer, share.text());
  if (!handled) {
    (void)writer.finish();
    return discard(handled.error());
  }
  if (Status finished = writer.finish(); !finished) return discard(finished.error());
  // Durable before the swap that relies on it.
  if (Status synced = out.sync(); !synced) return discard(synced.error());
  if (Status closed = out.close(); !closed) return discard(closed.error());

  // The output must open as an archive again (its directory; no entry data).
  const Status verified = [&]() -> Status {
    Result<zip::FileSource> check = zip::FileSource::open(output);
    if (!check) return check.error();
    if (Result<zip::Reader> reread = zip::Reader::open(check.value()); !reread) return reread.error();
    return {};
  }();
  if (!verified) {
    if (unreadable != nullptr) *unreadable = true;
    return discard(verified.error());
  }
  if (digest != nullptr) {
    Result<std::string> sum = sha.finishHex();
    if (!sum) return discard(sum.error());
    *digest = std::move(sum).value();
  }
  return handled.value();
}

}  // namespace fm::engine
