// fontmend record's HTML page: self-contained (no script, no outside
// resource), every text escaped, for reading and printing on A4.
#include "cli/output.h"
#include "cli/record_document.h"
#include "engine/backup/backup_store.h"
#include "engine/backup/manifest.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/path.h"

namespace fm::cli {

using engine::ChangeRecord;
using engine::RecordedTemplate;
using engine::TemplateState;

namespace {

// Every text from a file, a folder, a template or the catalogue goes
// through here: & < > " ' as character references.
std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working byte by byte suits UTF-8, because the five characters replaced are ASCII and every
  // byte of a multi-byte sequence is 0x80 or above, so such sequences are copied whole. For
  // example, a<b&c becomes a&lt;b&amp;c. The result is HTML, so a second pass would show the
  // references themselves: &amp; would turn into &amp;amp;.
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

std::string tx(i18n::Key key) { return esc(i18n::tr(key)); }

// Escapes after filling, so the catalogue's wording and the arguments are both covered in one
// pass. The arguments must therefore be plain text; markup passed in would appear on the page as
// literal tags.
std::string filled(i18n::Key key, std::initializer_list<i18n::FillArg> args) {
  return esc(i18n::fill(i18n::tr(key), args));
}

// Only the heading is escaped here. valueHtml goes in as it stands so that it can carry spans and
// line breaks, which leaves each caller to pass its plain texts through esc, tx, filled or mono
// first.
std::string row(i18n::Key key, const std::string& valueHtml) {
  return "<tr><th>" + tx(key) + "</th><td>" + valueHtml + "</td></tr>\n";
}

std::string mono(std::string_view text) { return "<span class=\"mono\">" + esc(text) + "</span>"; }

// Copied into the style element without escaping. On paper the body drops its own padding and
// maximum width, since the margins of pageStyle's @page rule apply there: 210 mm less 14 mm on
// either side leaves 182 mm. The table-header-group rule repeats the column headings on each
// printed page, and the break-inside rules keep a row or a section together where it fits.
constexpr std::string_view kStyle = R"(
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

// The cell is built in layers: first the state, then on lines of their own the proof, a damaged
// backup copy, and a rewrite that replaced nothing. The later lines do not depend on each other,
// so several can appear together.
std::string stateHtml(const ChangeRecord& record, const RecordedTemplate& t) {
  std::string html;
  // For a run that did not finish, the rewritten and original states get other wording than for a
  // finished one. There is no default case: a state added to the enum without a case here would
  // leave the text empty.
  switch (t.state) {
    case TemplateState::kRewritten:
      html = tx(record.finished ? i18n::Key::cli_recordStateRewritten : i18n::Key::cli_recordSwapped);
      break;
    case TemplateState::kOriginal:
      html = tx(record.finished ? i18n::Key::cli_recordStateOriginal : i18n::Key::cli_recordUndone);
      break;
    case TemplateState::kChanged:
      html = tx(i18n::Key::cli_recordStateChanged);
      break;
    case TemplateState::kMissing:
      html = tx(i18n::Key::cli_recordStateMissing);
      break;
    case TemplateState::kUnreadable:
      html = filled(i18n::Key::cli_recordStateUnreadable, {t.readError});
      break;
  }
  // Has three outcomes: without a value no proof line is shown at all, true gives the proven line,
  // and false gives the first difference, or an empty message when none was recorded. Testing only
  // *t.proven would read an empty optional.
  if (t.proven) {
    html += *t.proven
                ? "<br><span class=\"ok\">" + tx(i18n::Key::cli_recordProven) + "</span>"
                : "<br><span class=\"bad\">" +
                      filled(i18n::Key::cli_recordNotProvenShort, {t.firstDifference.value_or(Message())}) +
                      "</span>";
  }
  if (!t.copyIntact) html += "<br><span class=\"note\">" + tx(i18n::Key::cli_recordCopyDamaged) + "</span>";
  if (t.state == TemplateState::kRewritten && t.facts && t.facts->totalReplaced() == 0) {
    html += "<br><span class=\"note\">" + tx(i18n::Key::cli_recordNoTextChanged) + "</span>";
  }
  return html;
}

// Facts are optional: when the template could not be read for them, the reason stands in place of
// the counts, so a missing count is not mistaken for zero.
std::string countsHtml(const RecordedTemplate& t) {
  if (!t.facts) return "<span class=\"note\">" + esc(i18n::say(t.factsError)) + "</span>";
  std::string html = "<div class=\"counts\">";
  // The index ties two lists together: replaced[i] is the count for kChainSpellings[i], so both
  // must keep the same order and length.
  for (std::size_t i = 0; i < engine::kChainSpellings.size(); ++i) {
    html += esc(engine::kChainSpellings[i]) + ": " + std::to_string(t.facts->replaced[i]) + "<br>";
  }
  html += tx(i18n::Key::cli_recordLeftAlone) + ": " + std::to_string(t.facts->leftAlone) + "</div>";
  return html;
}

// Gives a whole table row, placed directly below the template's own row. Without facts it gives
// nothing, since countsHtml already shows the reason in the row above.
std::string samplesHtml(const RecordedTemplate& t) {
  if (!t.facts) return {};
  // The span of 4 must equal the number of columns in the templates table that recordHtml builds;
  // a column added there needs a change here.
  std::string html = "<tr class=\"samples\"><td colspan=\"4\">";
  if (t.facts->samples.empty())
    return html + "<span class=\"note\">" + tx(i18n::Key::cli_recordNoSamples) + "</span></td></tr>\n";
  html += "<span class=\"note\">" + tx(i18n::Key::cli_recordSamples) + "</span>";
  for (const engine::ReplacementSample& s : t.facts->samples) {
    // Each sample reads as entry @offset: …before«spelling → Arial»after…, with the ellipses,
    // guillemets and arrow written as UTF-8 bytes. Only the part between the guillemets is
    // highlighted, and each text taken from the template is escaped on its own because the markup
    // stands between them.
    html += "<div class=\"sample\"><span class=\"entry\">" + esc(s.entry) + " @" + std::to_string(s.offset) +
            ":</span> \xE2\x80\xA6" + esc(s.before) + "<span class=\"change\">\xC2\xAB" + esc(s.spelling) +
            " \xE2\x86\x92 Arial\xC2\xBB</span>" + esc(s.after) + "\xE2\x80\xA6</div>";
  }
  return html + "</td></tr>\n";
}

}  // namespace

// A text as a CSS string's content inside a style element: quotes,
// backslashes, control characters and < > as hexadecimal escapes, so that
// nothing in a name can end the string or the element.
std::string cssText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Plain char may be signed, and then a UTF-8 byte such as 0xE2 would be negative and pass the
    // test for control characters. As unsigned, bytes from 0x80 up are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '<' || c == '>' || byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += '\\';
      if (byte >= 0x10) out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
      // The space ends the escape and is swallowed by the CSS parser. Without it a following
      // hexadecimal digit would be read as part of the code: < then b must give \3c b, not \3cb. A
      // newline, being below 0x10, gets one digit: \a and the space.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The page: A4, and in the bottom margin of every page the record's
// identity (id, PC, the folder's name) and "page p of M", so that no page
// stands alone (CSS paged media: page margin boxes with the page counters).
std::string pageStyle(const ChangeRecord& record) {
  // The text is escaped before the counters go in, because the quotes they bring must stay real
  // CSS quotes. A text such as page %s of %s ends up as "page " counter(page) " of "
  // counter(pages) "".
  std::string pageOf = "\"" + cssText(i18n::tr(i18n::Key::cli_recordPageOf)) + "\"";
  const std::size_t first = pageOf.find("%s");
  if (first != std::string::npos) pageOf.replace(first, 2, "\" counter(page) \"");
  // The search can start from the beginning again, as the first %s is gone and its replacement
  // contains none. The first placeholder is always the page and the second the total, so a
  // translation must keep that order; one that lacks a placeholder just loses that counter.
  const std::size_t second = pageOf.find("%s");
  if (second != std::string::npos) pageOf.replace(second, 2, "\" counter(pages) \"");
  const std::string identity = i18n::fill(i18n::tr(i18n::Key::cli_recordIdentity),
                                          {recordId(record), record.computer, baseName(record.root)});
  // These texts go through cssText and not esc, because browsers do not decode character
  // references inside a style element.
  return "@page { size: A4; margin: 16mm 14mm 18mm 14mm;\n"
         "  @bottom-left { content: \"" +
         cssText(identity) +
         "\"; font-size: 7.5pt; color: #444; }\n"
         "  @bottom-right { content: " +
         pageOf + "; font-size: 7.5pt; color: #444; } }\n";
}

// Builds the page from top to bottom in one string: head and style, facts, templates, totals,
// restore verdict, undo command, sign-off. It writes no file itself; the caller decides where the
// page goes.
std::string recordHtml(const ChangeRecord& record, const RecordMade& made) {
  const RecordTotals totals = totalsOf(record);
  std::string h;
  h +=
      "<!DOCTYPE html>\n<html lang=\"" + esc(i18n::currentLang()) + "\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>" + tx(i18n::Key::cli_recordTitle) + " \xE2\x80\x94 " + esc(baseName(record.backupFolder)) +
       "</title>\n";
  h += "<style>\n" + pageStyle(record) + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  h += "<h1>" + tx(i18n::Key::cli_recordTitle) + "</h1>\n<p class=\"sub\">" +
       tx(i18n::Key::cli_recordSubtitle) + "</p>\n";

  h += "<table class=\"facts\">\n";
  h += row(i18n::Key::cli_recordId, mono(recordId(record)));
  h += row(i18n::Key::cli_recordPc, esc(record.computer));
  h += row(i18n::Key::cli_recordFolder, esc(nativePathText(record.root)));
  h += row(i18n::Key::cli_recordRealFolder, esc(nativePathText(record.realRoot)));
  h += row(i18n::Key::cli_recordBackupFolder, esc(nativePathText(record.backupFolder)));
  if (!record.changeInForce) {
    h += row(i18n::Key::cli_recordRestore,
             "<span class=\"ok\">" +
                 filled(i18n::Key::cli_recordNoChange, {nativePathText(record.backupFolder)}) + "</span>");
  }
  // A single run needs no list, as the backup folder above already names it. The list is joined
  // from parts that are already escaped, since it carries its own line breaks.
  if (record.runs.size() > 1) {
    std::string runs;
    for (const engine::RecordRun& run : record.runs) {
      runs += (runs.empty() ? "" : "<br>") + esc(nativePathText(run.folder)) + " (" + esc(run.created) + ")";
    }
    h += row(i18n::Key::cli_recordRunsInForce,
             "<span class=\"note\">" + tx(i18n::Key::cli_recordRunsInForceNote) + "</span><br>" + runs);
  }
  h += row(i18n::Key::cli_recordRun,
           record.finished ? filled(i18n::Key::cli_recordRunFinished, {record.created, record.toolVersion})
                           : "<span class=\"bad\">" + tx(i18n::Key::cli_recordRunUnfinished) + "</span>");
  h += row(i18n::Key::cli_recordCore,
           record.coreFingerprint.empty() ? "\xE2\x80\x94" : mono(record.coreFingerprint));
  std::string coreNow;
  // The empty fingerprint is tested first, so that a core that could not be read is reported with
  // its error and not as a different core.
  if (record.currentFingerprint.empty()) {
    coreNow =
        "<span class=\"bad\">" + filled(i18n::Key::cli_recordCoreUnknown, {record.coreError}) + "</span>";
  } else if (record.coreMatches) {
    coreNow = "<span class=\"ok\">" + tx(i18n::Key::cli_recordCoreSame) + "</span>";
  } else {
    coreNow = "<span class=\"bad\">" + filled(i18n::Key::cli_recordCoreOther, {record.currentFingerprint}) +
              "</span>";
  }
  h += row(i18n::Key::cli_recordCoreNow, coreNow);
  h += row(i18n::Key::cli_recordMade,
           filled(i18n::Key::cli_recordMadeValue, {made.at, record.account, engine::kToolVersion}));
  h += "</table>\n";

  // The four column widths add up to 100 percent: 20, 42, 22 and 16. The digests get the largest
  // share because each is one long unbroken string.
  h += "<h2>" + tx(i18n::Key::cli_recordTemplates) +
       "</h2>\n<table class=\"templates\">\n<thead><tr><th style=\"width:20%\">" +
       tx(i18n::Key::cli_recordName) + "</th><th style=\"width:42%\">" + tx(i18n::Key::cli_recordDigests) +
       "</th><th style=\"width:22%\">" + tx(i18n::Key::cli_recordState) + "</th><th style=\"width:16%\">" +
       tx(i18n::Key::cli_recordReplaced) + "</th></tr></thead>\n<tbody>\n";
  for (const RecordedTemplate& t : record.templates) {
    // A small table inside the cell, one line per digest. A dash marks a digest that does not
    // exist: no rewritten version recorded, or no current file digest.
    std::string digests = "<table class=\"digests\"><tr><th>" + tx(i18n::Key::cli_recordOriginal) +
                          "</th><td>" + mono(t.original) + "</td></tr><tr><th>" +
                          tx(i18n::Key::cli_recordPatched) + "</th><td>" +
                          mono(t.patched.empty() ? "\xE2\x80\x94" : t.patched) + "</td></tr><tr><th>" +
                          tx(i18n::Key::cli_recordCurrent) + "</th><td>" +
                          mono(t.current ? *t.current : "\xE2\x80\x94") + "</td></tr></table>";
    h += "<tr><td class=\"name\">" + esc(t.name) + "</td><td>" + digests + "</td><td>" +
         stateHtml(record, t) + "</td><td>" + countsHtml(t) + "</td></tr>\n";
    h += samplesHtml(t);
  }
  h += "</tbody>\n</table>\n";

  h += "<section>\n<h2>" + tx(i18n::Key::cli_recordTotals) + "</h2>\n";
  // The arguments fill the placeholders in this order, which the catalogue text has to match. The
  // casts give one type everywhere, as std::int64_t is long on some platforms and long long on
  // others.
  h += "<p>" +
       filled(i18n::Key::cli_recordTotalTemplates,
              {static_cast<long long>(totals.templates), static_cast<long long>(totals.rewritten),
               static_cast<long long>(totals.proven), static_cast<long long>(totals.original),
               static_cast<long long>(totals.changed), static_cast<long long>(totals.missing)}) +
       "</p>\n";
  h += "<p>" +
       filled(i18n::Key::cli_recordTotalReplaced,
              {static_cast<long long>(totals.replaced), static_cast<long long>(totals.leftAlone)}) +
       "</p>\n";

  // Both branches open a span and leave it open; the closing tag after them serves either one.
  h += "</section>\n<section>\n<h2>" + tx(i18n::Key::cli_recordRestore) + "</h2>\n<p class=\"verdict\">" +
       (record.restoreUsable() ? "<span class=\"ok\">" + tx(i18n::Key::cli_recordRestoreYes)
                               : "<span class=\"bad\">" + tx(i18n::Key::cli_recordRestoreNo)) +
       "</span></p>\n";
  // The sentence is gathered as plain text, hence text() and not tx() for the additions. The
  // single escape happens when filled places it in the paragraph below; escaping a part earlier
  // would double it.
  std::string verdict = verdictText(record.backup.verdict.kind, i18n::currentLang());
  const std::string detail = backupDetail(record.backup, i18n::currentLang());
  if (!detail.empty()) verdict += ": " + detail;
  if (record.backup.restoreUses) verdict += " " + text(i18n::Key::cli_restoreUses);
  if (record.backup.passedThrough) verdict += " " + text(i18n::Key::cli_restorePassesThrough);
  if (const std::string recovery = recoveryText(record.backup, i18n::currentLang()); !recovery.empty()) {
    verdict += " " + recovery;
  }
  h += "<p>" + filled(i18n::Key::cli_recordVerdict, {verdict}) + "</p>\n";
  if (record.operationRunning) h += "<p class=\"bad\">" + tx(i18n::Key::cli_operationRunning) + "</p>\n";

  h += "</section>\n<section>\n<h2>" + tx(i18n::Key::cli_recordUndo) + "</h2>\n";
  // Either the command or the reason there is none is printed, so this section is never left empty
  // of an answer.
  if (const std::optional<std::string> undo = undoCommand(record)) {
    h += "<p>" + tx(i18n::Key::cli_recordUndoText) + "</p>\n<p>" + mono(*undo) + "</p>\n";
  } else {
    h += "<p class=\"bad\">" + esc(undoBlockedText(record, i18n::currentLang())) + "</p>\n";
  }
  h += "</section>\n";

  h += "<section>\n<h2>" + tx(i18n::Key::cli_recordReview) + "</h2>\n<p>" +
       tx(i18n::Key::cli_recordReviewText) + "</p>\n<table class=\"review\">\n";
  for (const i18n::Key key :
       {i18n::Key::cli_recordReviewer, i18n::Key::cli_recordSignature, i18n::Key::cli_recordDate}) {
    // The non-breaking space keeps the cell from being empty; its bottom border is the line to
    // write on by hand.
    h += "<tr><th>" + tx(key) + "</th><td>&nbsp;</td></tr>\n";
  }
  h += "</table>\n</section>\n<p class=\"footer\">" + tx(i18n::Key::footer) +
       " \xE2\x80\x94 fontmend record</p>\n</body>\n</html>\n";
  return h;
}

}  // namespace fm::cli
