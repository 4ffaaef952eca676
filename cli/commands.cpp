#include "cli/commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/backup_store.h"
#include "engine/backup_verdict.h"
#include "engine/checks.h"
#include "engine/operations.h"
#include "engine/selected_root.h"
#include "engine/templates.h"
#include "i18n/catalogue.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::cli {

namespace {

using Json = nlohmann::ordered_json;

void out(std::string_view text) { writeText(Stream::kOut, text); }
void err(std::string_view text) { writeText(Stream::kErr, text); }

void outJson(const Json& document) {
  out(document.dump(2, ' ', false, Json::error_handler_t::replace));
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

int report(const Result<std::string>& result) {
  if (!result) {
    err(result.error().message() + "\n");
    return 1;
  }
  out(result.value() + "\n");
  return 0;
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
  std::int64_t total = 0;
  bool failed = false;
  std::string lines;
  {
    ProgressLine progress;
    for (std::size_t i = 0; i < templates.size(); ++i) {
      const std::string name = baseName(templates[i]);
      progress.show(i + 1, templates.size(), name);
      Result<std::int64_t> count = engine::countProblemFonts(templates[i]);
      if (count) {
        total += count.value();
        list.push_back(Json{{"name", name}, {"references", count.value()}});
        lines += "  " + name + "  " + std::to_string(count.value()) + "\n";
      } else {
        failed = true;
        const std::string message = i18n::fill(i18n::tr("readFail"), {name, count.error()});
        list.push_back(Json{{"name", name}, {"error", message}});
        lines += "  " + name + "  " + message + "\n";
      }
    }
  }
  const bool wouldChange = !failed && total > 0;
  if (options.json) {
    outJson(Json{{"folder", root},
                 {"lis_running", running},
                 {"core_fingerprint", fingerprint.value()},
                 {"templates", list},
                 {"total_references", total},
                 {"apply_would_change", wouldChange}});
  } else {
    out("Folder: " + root + "\n");
    out(std::string("PC LIS running: ") + (running ? "yes" : "no") + "\n");
    out("Core fingerprint: " + fingerprint.value() + "\n");
    out("Templates: " + std::to_string(templates.size()) + "\n" + lines);
    out("Calibri references: " + std::to_string(total) + "\n");
    if (failed) {
      out("Apply Fix would stop at the template that cannot be read.\n");
    } else {
      out(wouldChange ? "Apply Fix would rewrite the templates.\n" : "Apply Fix would change nothing.\n");
    }
  }
  return failed ? 1 : 0;
}

namespace {

int runOperation(const Options& options, Result<std::string> (*operation)(const engine::Progress&)) {
  engine::setSelectedRoot(options.folder);
  ProgressLine progress;
  const Result<std::string> result = operation(progress.callback());
  progress.clear();
  return report(result);
}

}  // namespace

int runApply(const Options& options) { return runOperation(options, engine::applyFontmend); }

int runRestore(const Options& options) { return runOperation(options, engine::restoreFontmend); }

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
    outJson(Json{{"folder", root}, {"core_fingerprint", fingerprint.value()}, {"backups", list}});
  } else {
    out(lines.empty() ? "No backup folders.\n" : lines);
  }
  return 0;
}

}  // namespace fm::cli
