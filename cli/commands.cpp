#include "cli/commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/backup_store.h"
#include "engine/backup_verdict.h"
#include "engine/checks.h"
#include "engine/folder_guard.h"
#include "engine/operations.h"
#include "engine/selected_root.h"
#include "engine/templates.h"
#include "i18n/catalogue.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/virtualization.h"

namespace fm::cli {

namespace {

using Json = nlohmann::ordered_json;

void out(std::string_view text) { writeText(Stream::kOut, text); }
void err(std::string_view text) { writeText(Stream::kErr, text); }

void outJson(const Json& document) {
  // ASCII only (other characters as \u escapes): PowerShell and other
  // readers then take the document right whatever code page they decode
  // a program's output with.
  out(document.dump(2, ' ', true, Json::error_handler_t::replace));
  out("\n");
}

// One updating line on standard error while templates are handled, only on a
// terminal.
class ProgressLine {
public:
  ProgressLine() : enabled_(isTerminal(Stream::kErr)) {}
  ~ProgressLine() { clear(); }

  void show(std::size_t index, std::size_t count, std::string_view name) {
    if (!enabled_) return;
    std::string line = "[" + std::to_string(index) + "/" + std::to_string(count) + "] " + std::string(name);
    const std::size_t length = line.size();
    if (length < shown_) line.append(shown_ - length, ' ');
    err("\r" + line);
    shown_ = length;
  }

  void clear() {
    if (!enabled_ || shown_ == 0) return;
    err("\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
  }

  engine::Progress callback() {
    return [this](std::size_t i, std::size_t n, std::string_view name) { show(i, n, name); };
  }

private:
  bool enabled_;
  std::size_t shown_ = 0;
};

int fail(const Options& options, const std::string& message) {
  if (options.json) {
    outJson(Json{{"folder", options.folder}, {"error", message}});
  } else {
    err(message + "\n");
  }
  return 1;
}

constexpr const char* kLeftAloneNote =
    "The rewrite replaces exactly \"Calibri Light\", \"Calibri\", \"calibri light\" and \"calibri\".\n"
    "References in other letter cases (such as CALIBRI) stay as they are: every Apply Fix\n"
    "counts them again, makes a new backup and rewrites the templates again.\n";

int report(const Result<std::string>& result) {
  if (!result) {
    err(result.error().message() + "\n");
    return 1;
  }
  out(result.value() + "\n");
  return 0;
}

// What UAC file virtualization means for the folder: that writes would be
// redirected, and the copies an earlier redirected run left, each on a line.
std::string virtualizationLines(const std::vector<std::string>& shadows) {
  std::string lines;
  if (fileVirtualizationOn()) lines += std::string(i18n::tr("virtNote")) + "\n";
  if (!shadows.empty()) {
    std::string names;
    for (const std::string& name : shadows) names += (names.empty() ? "" : ", ") + name;
    lines += i18n::fill(i18n::tr("virtShadows"), {names}) + "\n";
  }
  return lines;
}

}  // namespace

int runScan(const Options& options) {
  const std::string& root = options.folder;
  if (Status valid = engine::validateRoot(root); !valid) return fail(options, valid.error().message());
  const bool running = engine::lisRunning();
  Result<std::string> fingerprint = engine::coreFingerprint(root);
  if (!fingerprint) return fail(options, fingerprint.error().message());

  const std::vector<std::string> templates = engine::templateFiles(root);
  Json list = Json::array();
  std::int64_t total = 0, leftAlone = 0;
  bool failed = false;
  std::string lines;
  {
    ProgressLine progress;
    for (std::size_t i = 0; i < templates.size(); ++i) {
      const std::string name = baseName(templates[i]);
      progress.show(i + 1, templates.size(), name);
      Result<engine::ReferenceTally> tally = engine::tallyProblemFonts(templates[i]);
      if (tally) {
        const engine::ReferenceTally& t = tally.value();
        total += t.references;
        leftAlone += t.leftAlone;
        list.push_back(Json{{"name", name}, {"references", t.references}, {"left_alone", t.leftAlone}});
        lines += "  " + name + "  " + std::to_string(t.references) +
                 (t.leftAlone > 0 ? "  (" + std::to_string(t.leftAlone) + " left alone)" : "") + "\n";
      } else {
        failed = true;
        const std::string message = i18n::fill(i18n::tr("readFail"), {name, tally.error()});
        list.push_back(Json{{"name", name}, {"error", message}});
        lines += "  " + name + "  " + message + "\n";
      }
    }
  }
  const bool wouldChange = !failed && total > 0;
  const std::vector<std::string> shadows = engine::virtualStoreCopies(root);
  if (options.json) {
    outJson(Json{{"folder", root},
                 {"lis_running", running},
                 {"core_fingerprint", fingerprint.value()},
                 {"templates", list},
                 {"total_references", total},
                 {"total_left_alone", leftAlone},
                 {"apply_would_change", wouldChange},
                 {"writes_redirected", fileVirtualizationOn()},
                 {"virtual_store_copies", shadows}});
  } else {
    out("Folder: " + root + "\n");
    out(std::string("PC LIS running: ") + (running ? "yes" : "no") + "\n");
    out("Core fingerprint: " + fingerprint.value() + "\n");
    out("Templates: " + std::to_string(templates.size()) + "\n" + lines);
    out("Calibri references: " + std::to_string(total) +
        (leftAlone > 0 ? "  (" + std::to_string(leftAlone) + " left alone by the rewrite)" : "") + "\n");
    if (leftAlone > 0) out(kLeftAloneNote);
    if (failed) {
      out("Apply Fix would stop at the template that cannot be read.\n");
    } else {
      out(wouldChange ? "Apply Fix would rewrite the templates.\n" : "Apply Fix would change nothing.\n");
    }
    out(virtualizationLines(shadows));
  }
  return failed ? 1 : 0;
}

namespace {

// The outcome key of a run: the engine's, or "error" for a failure that has
// no catalogue text of its own (an error of the system, which its message
// names).
std::string outcomeKey(const std::string& key) { return key.empty() ? "error" : key; }

// A path for the user, or null when there is none.
Json shownPath(const std::string& path) { return path.empty() ? Json(nullptr) : Json(nativePathText(path)); }
Json orNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

std::string messageOf(const Result<std::string>& result) {
  return result ? result.value() : result.error().message();
}

Json applyJson(const Options& options, const Result<std::string>& result, const engine::ApplyRecord& record) {
  Json list = Json::array();
  std::int64_t handled = 0;
  for (const engine::FixedTemplate& t : record.templates) {
    handled += t.handled;
    list.push_back(Json{{"name", t.name}, {"original", t.original}, {"patched", t.patched}, {"handled", t.handled}});
  }
  return Json{{"folder", options.folder},
              {"outcome", outcomeKey(record.outcome)},
              {"message", messageOf(result)},
              {"core_fingerprint", orNull(record.coreFingerprint)},
              {"backup_folder", shownPath(record.backupFolder)},
              {"templates", list},
              {"total_handled", handled}};
}

Json restoreJson(const Options& options, const Result<std::string>& result, const engine::RestoreRecord& record) {
  Json list = Json::array();
  for (const engine::RestoredTemplate& t : record.templates) {
    list.push_back(Json{{"name", t.name}, {"restored", t.restored}});
  }
  return Json{{"folder", options.folder},
              {"outcome", outcomeKey(record.outcome)},
              {"message", messageOf(result)},
              {"core_fingerprint", orNull(record.coreFingerprint)},
              {"backup_folder", shownPath(record.backupFolder)},
              {"templates", list}};
}

// Runs an operation on the folder with the progress line, then writes its
// report or error, or with --json one document with what the run did.
template <class Record, class ToJson>
int runOperation(const Options& options, Result<std::string> (*operation)(const engine::Progress&, Record&),
                 ToJson toJson) {
  engine::setSelectedRoot(options.folder);
  Record record;
  // Waiting for another run's lock says so once, like the progress line
  // only on a terminal.
  if (isTerminal(Stream::kErr)) engine::setLockWaitNotice([] { err(std::string(i18n::tr("lockWait")) + "\n"); });
  ProgressLine progress;
  const Result<std::string> result = operation(progress.callback(), record);
  progress.clear();
  if (options.json) {
    outJson(toJson(options, result, record));
    return result ? 0 : 1;
  }
  return report(result);
}

}  // namespace

int runApply(const Options& options) {
  return runOperation<engine::ApplyRecord>(options, engine::applyFontmend, applyJson);
}

int runRestore(const Options& options) {
  return runOperation<engine::RestoreRecord>(options, engine::restoreFontmend, restoreJson);
}

int runBackups(const Options& options) {
  const std::string& root = options.folder;
  if (Status valid = engine::validateRoot(root); !valid) return fail(options, valid.error().message());
  Result<std::string> fingerprint = engine::coreFingerprint(root);
  if (!fingerprint) return fail(options, fingerprint.error().message());
  const std::string prefix = engine::fingerprintPrefix(fingerprint.value());

  Json list = Json::array();
  std::string lines;
  bool chosen = false;
  for (const std::string& searchRoot : engine::backupSearchRoots(root)) {
    Result<std::vector<DirEntry>> entries = listDir(searchRoot);
    if (!entries) continue;
    std::vector<std::string> names;
    for (const DirEntry& e : entries.value())
      if (e.isDir) names.push_back(e.name);
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const std::string& name : names) {
      const std::string folder = joinPath(searchRoot, name);
      engine::Verdict verdict;
      if (name.compare(0, prefix.size(), prefix) != 0) {
        verdict.kind = engine::VerdictKind::kOtherCoreFiles;
      } else {
        verdict = engine::judgeBackup(root, folder, fingerprint.value());
      }
      const bool isChosen = !chosen && verdict.kind == engine::VerdictKind::kUsable;
      chosen = chosen || isChosen;
      const std::string word(engine::verdictName(verdict.kind));
      const std::string shown = nativePathText(folder);
      list.push_back(Json{{"path", shown}, {"verdict", word}, {"detail", verdict.detail}, {"restore_uses", isChosen}});
      lines += shown + "  " + word + (verdict.detail.empty() ? "" : ": " + verdict.detail) +
               (isChosen ? "  (Restore uses this one)" : "") + "\n";
    }
  }
  if (options.json) {
    outJson(Json{{"folder", root},
                 {"core_fingerprint", fingerprint.value()},
                 {"backups", list},
                 {"writes_redirected", fileVirtualizationOn()}});
  } else {
    out(lines.empty() ? "No backup folders.\n" : lines);
    out(virtualizationLines({}));
  }
  return 0;
}

}  // namespace fm::cli
