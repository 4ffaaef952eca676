// fontmend record: the change record of one Apply Fix run, for a lab's
// quality system, as one self-contained HTML page to read and print on A4,
// or with --json as a JSON document. Reads only.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/backup_store.h"
#include "engine/change_record.h"
#include "engine/manifest.h"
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

// Where and when the record is made, beside the engine's facts.
struct Made {
  std::string at;  // local time with its offset
};

std::string undoCommand(const ChangeRecord& record) { return "fontmend restore \"" + record.root + "\""; }

struct Totals {
  std::int64_t templates = 0, rewritten = 0, proven = 0, original = 0, changed = 0, missing = 0;
  std::int64_t replaced = 0, leftAlone = 0;
};

Totals totalsOf(const ChangeRecord& record) {
  Totals t;
  for (const RecordedTemplate& r : record.templates) {
    ++t.templates;
    switch (r.state) {
      case TemplateState::kRewritten:
        ++t.rewritten;
        if (r.proven.value_or(false)) ++t.proven;
        break;
      case TemplateState::kOriginal:
        ++t.original;
        break;
      case TemplateState::kChanged:
        ++t.changed;
        break;
      case TemplateState::kMissing:
      case TemplateState::kUnreadable:
        ++t.missing;
        break;
    }
    if (r.facts) {
      t.replaced += r.facts->totalReplaced();
      t.leftAlone += r.facts->leftAlone;
    }
  }
  return t;
}

// ---- JSON ----

Json templateJson(const RecordedTemplate& t) {
  Json replaced = nullptr;
  Json samples = Json::array();
  Json entries = Json::array();
  if (t.facts) {
    replaced = Json::object();
    for (std::size_t i = 0; i < engine::kChainSpellings.size(); ++i) {
      replaced[std::string(engine::kChainSpellings[i])] = t.facts->replaced[i];
    }
    for (const std::string& entry : t.facts->changedEntries) entries.push_back(entry);
    for (const engine::ReplacementSample& s : t.facts->samples) {
      samples.push_back(
          Json{{"entry", s.entry}, {"before", s.before}, {"spelling", s.spelling}, {"after", s.after}});
    }
  }
  return Json{{"name", t.name},
              {"original", t.original},
              {"patched", orNull(t.patched)},
              {"current", valueOrNull(t.current)},
              {"state", engine::templateStateName(t.state)},
              {"read_error", orNull(t.readError)},
              {"proven", valueOrNull(t.proven)},
              {"first_difference", valueOrNull(t.firstDifference)},
              {"copy_intact", t.copyIntact},
              {"replaced", replaced},
              {"left_alone", t.facts ? Json(t.facts->leftAlone) : Json(nullptr)},
              {"changed_entries", entries},
              {"samples", samples},
              {"facts_error", orNull(t.factsError)}};
}

Json recordJson(const ChangeRecord& record, const Made& made) {
  Json list = Json::array();
  for (const RecordedTemplate& t : record.templates) list.push_back(templateJson(t));
  const Totals totals = totalsOf(record);
  return Json{{"folder", record.root},
              {"outcome", "recorded"},
              {"computer", orNull(record.computer)},
              {"real_folder", shownPath(record.realRoot)},
              {"recorded_at", made.at},
              {"recorded_by", orNull(record.account)},
              {"recorder_version", engine::kToolVersion},
              {"backup_folder", shownPath(record.backupFolder)},
              {"finished", record.finished},
              {"created", orNull(record.created)},
              {"tool_version", orNull(record.toolVersion)},
              {"core_fingerprint", orNull(record.coreFingerprint)},
              {"current_core_fingerprint", orNull(record.currentFingerprint)},
              {"core_matches", record.coreMatches},
              {"operation_running", record.operationRunning},
              {"templates", list},
              {"total_replaced", totals.replaced},
              {"total_left_alone", totals.leftAlone},
              {"all_proven", record.allProven()},
              {"restore_usable", record.restoreUsable()},
              {"restore_verdict", engine::verdictName(record.backup.verdict.kind)},
              {"restore_detail", backupDetail(record.backup, i18n::currentLang())},
              {"restore_uses", record.backup.restoreUses},
              {"restore_passes_through", record.backup.passedThrough},
              {"undo", undoCommand(record)}};
}

// ---- HTML ----

// Every text from a file, a folder, a template or the catalogue goes
// through here: & < > " ' as character references.
std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string tx(std::string_view key) { return esc(i18n::tr(key)); }

std::string filled(std::string_view key, std::initializer_list<i18n::FillArg> args) {
  return esc(i18n::fill(i18n::tr(key), args));
}

std::string row(std::string_view key, const std::string& valueHtml) {
  return "<tr><th>" + tx(key) + "</th><td>" + valueHtml + "</td></tr>\n";
}

std::string mono(std::string_view text) { return "<span class=\"mono\">" + esc(text) + "</span>"; }

constexpr std::string_view kStyle = R"(
@page { size: A4; margin: 16mm 14mm 18mm 14mm; }
* { box-sizing: border-box; }
body { font-family: Arial, "Helvetica Neue", Helvetica, "Microsoft JhengHei", "Microsoft YaHei", "PingFang TC",
  "Noto Sans CJK TC", "WenQuanYi Zen Hei", sans-serif; font-size: 10pt; line-height: 1.35; color: #111;
  margin: 0 auto; max-width: 190mm; padding: 8mm 0; }
@media print { body { padding: 0; max-width: none; } }
h1 { font-size: 17pt; margin: 0 0 2pt 0; }
h2 { font-size: 12pt; margin: 14pt 0 5pt 0; padding-bottom: 2pt; border-bottom: 1.5pt solid #333;
  break-after: avoid; page-break-after: avoid; }
section { break-inside: avoid; page-break-inside: avoid; }
p { margin: 4pt 0; }
.sub { color: #444; margin-bottom: 10pt; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; vertical-align: top; padding: 3pt 5pt; border: 0.75pt solid #999; }
table.facts th { width: 30%; background: #f1f1f1; font-weight: bold; }
table.templates thead th { background: #e4e4e4; }
thead { display: table-header-group; }
tr { page-break-inside: avoid; break-inside: avoid; }
.mono { font-family: Consolas, "DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace; font-size: 7.5pt;
  overflow-wrap: anywhere; word-break: break-all; }
.digests td { border: none; padding: 0 3pt 1pt 0; }
.digests th { border: none; padding: 0 4pt 1pt 0; font-weight: normal; color: #555; white-space: nowrap;
  font-size: 8pt; background: none; }
.name { font-weight: bold; overflow-wrap: anywhere; }
.ok { color: #0a5d1a; font-weight: bold; }
.bad { color: #a00000; font-weight: bold; }
.note { color: #555; font-size: 8.5pt; }
.counts { font-size: 8.5pt; white-space: nowrap; }
tr.samples td { background: #fafafa; font-size: 8.5pt; border-top: none; }
.sample { font-family: Consolas, "DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace; font-size: 7.5pt;
  overflow-wrap: anywhere; word-break: break-all; margin: 1pt 0; }
.sample .entry { color: #555; }
.sample .change { background: #fff2b3; font-weight: bold; padding: 0 1pt; }
.verdict { font-size: 11pt; }
.review { margin-top: 8pt; }
.review td, .review th { border: none; padding: 14pt 5pt 2pt 0; }
.review th { width: 22%; font-weight: normal; white-space: nowrap; }
.review td { border-bottom: 0.75pt solid #333; }
.footer { margin-top: 14pt; color: #666; font-size: 8pt; }
)";

std::string stateHtml(const ChangeRecord& record, const RecordedTemplate& t) {
  std::string html;
  switch (t.state) {
    case TemplateState::kRewritten:
      html = tx(record.finished ? "cli_recordStateRewritten" : "cli_recordSwapped");
      break;
    case TemplateState::kOriginal:
      html = tx(record.finished ? "cli_recordStateOriginal" : "cli_recordUndone");
      break;
    case TemplateState::kChanged:
      html = tx("cli_recordStateChanged");
      break;
    case TemplateState::kMissing:
      html = tx("cli_recordStateMissing");
      break;
    case TemplateState::kUnreadable:
      html = filled("cli_recordStateUnreadable", {t.readError});
      break;
  }
  if (t.proven) {
    html += *t.proven ? "<br><span class=\"ok\">" + tx("cli_recordProven") + "</span>"
                      : "<br><span class=\"bad\">" +
                            filled("cli_recordNotProvenShort", {t.firstDifference.value_or("")}) + "</span>";
  }
  if (!t.copyIntact) html += "<br><span class=\"note\">" + tx("cli_recordCopyDamaged") + "</span>";
  return html;
}

std::string countsHtml(const RecordedTemplate& t) {
  if (!t.facts) return "<span class=\"note\">" + esc(t.factsError) + "</span>";
  std::string html = "<div class=\"counts\">";
  for (std::size_t i = 0; i < engine::kChainSpellings.size(); ++i) {
    html += esc(engine::kChainSpellings[i]) + ": " + std::to_string(t.facts->replaced[i]) + "<br>";
  }
  html += tx("cli_recordLeftAlone") + ": " + std::to_string(t.facts->leftAlone) + "</div>";
  return html;
}

std::string samplesHtml(const RecordedTemplate& t) {
  if (!t.facts) return {};
  std::string html = "<tr class=\"samples\"><td colspan=\"4\">";
  if (t.facts->samples.empty())
    return html + "<span class=\"note\">" + tx("cli_recordNoSamples") + "</span></td></tr>\n";
  html += "<span class=\"note\">" + tx("cli_recordSamples") + "</span>";
  for (const engine::ReplacementSample& s : t.facts->samples) {
    html += "<div class=\"sample\"><span class=\"entry\">" + esc(s.entry) + ":</span> \xE2\x80\xA6" +
            esc(s.before) + "<span class=\"change\">\xC2\xAB" + esc(s.spelling) +
            " \xE2\x86\x92 Arial\xC2\xBB</span>" + esc(s.after) + "\xE2\x80\xA6</div>";
  }
  return html + "</td></tr>\n";
}

std::string recordHtml(const ChangeRecord& record, const Made& made) {
  const Totals totals = totalsOf(record);
  std::string h;
  h +=
      "<!DOCTYPE html>\n<html lang=\"" + esc(i18n::currentLang()) + "\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>" + tx("cli_recordTitle") + " \xE2\x80\x94 " + esc(baseName(record.backupFolder)) +
       "</title>\n";
  h += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  h += "<h1>" + tx("cli_recordTitle") + "</h1>\n<p class=\"sub\">" + tx("cli_recordSubtitle") + "</p>\n";

  h += "<table class=\"facts\">\n";
  h += row("cli_recordPc", esc(record.computer));
  h += row("cli_recordFolder", esc(nativePathText(record.root)));
  h += row("cli_recordRealFolder", esc(nativePathText(record.realRoot)));
  h += row("cli_recordBackupFolder", esc(nativePathText(record.backupFolder)));
  h += row("cli_recordRun", record.finished
                                ? filled("cli_recordRunFinished", {record.created, record.toolVersion})
                                : "<span class=\"bad\">" + tx("cli_recordRunUnfinished") + "</span>");
  h += row("cli_recordCore", record.coreFingerprint.empty() ? "\xE2\x80\x94" : mono(record.coreFingerprint));
  std::string coreNow;
  if (record.currentFingerprint.empty()) {
    coreNow = "<span class=\"bad\">" + filled("cli_recordCoreUnknown", {record.coreError}) + "</span>";
  } else if (record.coreMatches) {
    coreNow = "<span class=\"ok\">" + tx("cli_recordCoreSame") + "</span>";
  } else {
    coreNow = "<span class=\"bad\">" + filled("cli_recordCoreOther", {record.currentFingerprint}) + "</span>";
  }
  h += row("cli_recordCoreNow", coreNow);
  h += row("cli_recordMade", filled("cli_recordMadeValue", {made.at, record.account, engine::kToolVersion}));
  h += "</table>\n";

  h += "<h2>" + tx("cli_recordTemplates") +
       "</h2>\n<table class=\"templates\">\n<thead><tr><th style=\"width:20%\">" + tx("cli_recordName") +
       "</th><th style=\"width:42%\">" + tx("cli_recordDigests") + "</th><th style=\"width:22%\">" +
       tx("cli_recordState") + "</th><th style=\"width:16%\">" + tx("cli_recordReplaced") +
       "</th></tr></thead>\n<tbody>\n";
  for (const RecordedTemplate& t : record.templates) {
    std::string digests = "<table class=\"digests\"><tr><th>" + tx("cli_recordOriginal") + "</th><td>" +
                          mono(t.original) + "</td></tr><tr><th>" + tx("cli_recordPatched") + "</th><td>" +
                          mono(t.patched.empty() ? "\xE2\x80\x94" : t.patched) + "</td></tr><tr><th>" +
                          tx("cli_recordCurrent") + "</th><td>" +
                          mono(t.current ? *t.current : "\xE2\x80\x94") + "</td></tr></table>";
    h += "<tr><td class=\"name\">" + esc(t.name) + "</td><td>" + digests + "</td><td>" +
         stateHtml(record, t) + "</td><td>" + countsHtml(t) + "</td></tr>\n";
    h += samplesHtml(t);
  }
  h += "</tbody>\n</table>\n";

  h += "<section>\n<h2>" + tx("cli_recordTotals") + "</h2>\n";
  h += "<p>" +
       filled("cli_recordTotalTemplates",
              {static_cast<long long>(totals.templates), static_cast<long long>(totals.rewritten),
               static_cast<long long>(totals.proven), static_cast<long long>(totals.original),
               static_cast<long long>(totals.changed), static_cast<long long>(totals.missing)}) +
       "</p>\n";
  h += "<p>" +
       filled("cli_recordTotalReplaced",
              {static_cast<long long>(totals.replaced), static_cast<long long>(totals.leftAlone)}) +
       "</p>\n";

  h += "</section>\n<section>\n<h2>" + tx("cli_recordRestore") + "</h2>\n<p class=\"verdict\">" +
       (record.restoreUsable() ? "<span class=\"ok\">" + tx("cli_recordRestoreYes")
                               : "<span class=\"bad\">" + tx("cli_recordRestoreNo")) +
       "</span></p>\n";
  std::string verdict(engine::verdictName(record.backup.verdict.kind));
  const std::string detail = backupDetail(record.backup, i18n::currentLang());
  if (!detail.empty()) verdict += ": " + detail;
  if (record.backup.restoreUses) verdict += " " + text("cli_restoreUses");
  if (record.backup.passedThrough) verdict += " " + text("cli_restorePassesThrough");
  h += "<p>" + filled("cli_recordVerdict", {verdict}) + "</p>\n";
  if (record.operationRunning) h += "<p class=\"bad\">" + tx("cli_operationRunning") + "</p>\n";

  h += "</section>\n<section>\n<h2>" + tx("cli_recordUndo") + "</h2>\n<p>" + tx("cli_recordUndoText") +
       "</p>\n<p>" + mono(undoCommand(record)) + "</p>\n</section>\n";

  h += "<section>\n<h2>" + tx("cli_recordReview") + "</h2>\n<p>" + tx("cli_recordReviewText") +
       "</p>\n<table class=\"review\">\n";
  for (const char* key : {"cli_recordReviewer", "cli_recordSignature", "cli_recordDate"}) {
    h += "<tr><th>" + tx(key) + "</th><td>&nbsp;</td></tr>\n";
  }
  h += "</table>\n</section>\n<p class=\"footer\">" + tx("footer") +
       " \xE2\x80\x94 fontmend record</p>\n</body>\n</html>\n";
  return h;
}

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
  const Made made{engine::createdText(localNow())};

  std::string document;
  if (options.json) {
    document = recordJson(record, made).dump(2, ' ', true, Json::error_handler_t::replace) + "\n";
  } else {
    document = recordHtml(record, made);
  }
  if (options.out) {
    const std::string target = cleanPath(*options.out);
    if (Status written = replaceFileAtomically(target, document, target + ".halvoran_tmp", kRecordFileMode);
        !written) {
      return fail(options, written.error());
    }
    if (!options.json) out(i18n::fill(i18n::tr("cli_recordWritten"), {nativePathText(target)}) + "\n");
  }
  if (options.json || !options.out) out(document);
  if (!options.json) reportNotProven(record);
  return record.allProven() ? 0 : 1;
}

}  // namespace fm::cli
