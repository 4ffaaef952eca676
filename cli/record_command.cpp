// fontmend record: the change record of one Apply Fix run, for a lab's
// quality system, as one self-contained HTML page to read and print on A4,
// or with --json as a JSON document (cli/record_document.h). Reads only.
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/record_document.h"
#include "engine/backup/backup_store.h"
#include "engine/report/change_record.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::cli {

namespace {

using engine::ChangeRecord;
using engine::RecordedTemplate;
using engine::TemplateState;

// The lines on standard error for the rewritten templates that are not
// proven.
void reportNotProven(const ChangeRecord& record) {
  for (const RecordedTemplate& t : record.templates) {
    if (t.state == TemplateState::kRewritten && !t.proven.value_or(false)) {
      err(i18n::fill(i18n::tr("cli_recordNotProven"), {t.name, t.firstDifference.value_or("")}) + "\n");
    }
  }
}

}  // namespace

int runRecord(const Options& options) {
  Result<ChangeRecord> gathered = engine::gatherChangeRecord(options.folder, options.backup);
  if (!gathered) return fail(options, gathered.error());
  const ChangeRecord& record = gathered.value();
  const RecordMade made{engine::createdText(localNow())};

  std::string document;
  if (options.json) {
    document = recordJson(record, made).dump(2, ' ', true, Json::error_handler_t::replace) + "\n";
  } else {
    document = i18n::archiveErrorsIn(recordHtml(record, made), i18n::currentLang());
  }
  if (options.out) {
    const std::string target = cleanPath(*options.out);
    if (Status written = replaceFileAtomically(target, document, target + ".halvoran_tmp", kRecordFileMode);
        !written) {
      return fail(options, written.error());
    }
    if (!options.json) out(i18n::fill(i18n::tr("cli_recordWritten"), {nativePathText(target)}) + "\n");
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
