// fontmend record: the change record of one Apply Fix run, for a lab's
// quality system, as one self-contained HTML page to read and print on A4,
// or with --json as a JSON document (cli/record_document.h). Reads only.
#include <array>
#include <optional>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/record_document.h"
#include "engine/backup/backup_store.h"
#include "engine/report/change_record.h"
#include "engine/rewrite/templates.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::cli {

namespace {

// The exit status of a record refused its --out file: nothing was written,
// unlike status 1, which record also gives for a record written whose
// rewrites are not all proven.
constexpr int kRecordOutRefused = 3;

using engine::ChangeRecord;
using engine::RecordedTemplate;
using engine::TemplateState;

// The lines on standard error for the rewritten templates that are not
// proven.
void reportNotProven(const ChangeRecord& record) {
  for (const RecordedTemplate& t : record.templates) {
    if (t.state == TemplateState::kRewritten && !t.proven.value_or(false)) {
      err(i18n::fill(i18n::tr(i18n::Key::cli_recordNotProven),
                     {t.name, t.firstDifference.value_or(Message())}) +
          "\n");
    }
  }
}

// The real path of a path that may not exist yet: that of its nearest
// existing folder with the rest of the path after it.
std::string realOrAsGiven(const std::string& path) {
  std::string rest;
  for (std::string at = path;;) {
    if (Result<std::string> real = realPath(at))
      return rest.empty() ? real.value() : joinPath(real.value(), rest);
    const std::string up = dirName(at);
    if (up == at) return path;
    rest = rest.empty() ? baseName(at) : joinPath(baseName(at), rest);
    at = up;
  }
}

// Why the record may not be written to target: it lies in the template
// folder or in either backup store, where it would replace a template, a
// backup copy or a manifest (compared by real path, so that no link or other
// spelling gets past); or something that is not a regular file stands there
// (a folder, a device, a FIFO), which writing would replace with a file.
std::optional<Error> refusedOut(const std::string& root, const std::string& target) {
  const std::string real = realOrAsGiven(target);
  const std::array<std::string, 3> kept = {engine::templateFolder(root), engine::backupSearchRoots(root)[0],
                                           engine::backupSearchRoots(root)[1]};
  for (const std::string& folder : kept) {
    if (isWithinFolder(real, realOrAsGiven(folder))) {
      return Error(Kind::recordOutKept, {nativePathText(target), nativePathText(folder)});
    }
  }
  if (Result<PathKind> kind = pathKind(target); kind && kind.value() != PathKind::kFile) {
    return Error(Kind::recordOutNotFile, {nativePathText(target)});
  }
  return std::nullopt;
}

}  // namespace

int runRecord(const Options& options) {
  // Nothing is gathered for a record that may not be written.
  std::optional<std::string> target;
  if (options.out) {
    target = cleanPath(*options.out);
    if (std::optional<Error> refused = refusedOut(options.folder, *target)) {
      (void)fail(options, *refused);
      return kRecordOutRefused;
    }
  }
  Result<ChangeRecord> gathered = engine::gatherChangeRecord(options.folder, options.backup);
  if (!gathered) return fail(options, gathered.error());
  const ChangeRecord& record = gathered.value();
  const RecordMade made{engine::createdText(localNow())};

  std::string document;
  if (options.json) {
    document = recordJson(record, made).dump(2, ' ', true, Json::error_handler_t::replace) + "\n";
  } else {
    document = recordHtml(record, made);
  }
  if (target) {
    if (Status written = replaceFileAtomically(*target, document, *target + ".halvoran_tmp", kRecordFileMode);
        !written) {
      return fail(options, written.error());
    }
    if (!options.json)
      out(i18n::fill(i18n::tr(i18n::Key::cli_recordWritten), {nativePathText(*target)}) + "\n");
  }
  if (options.json) {
    outVerbatim(document);
  } else if (!options.out) {
    out(document);
  }
  if (!options.json) reportNotProven(record);
  return record.allProven() ? 0 : 1;
}

}  // namespace fm::cli
