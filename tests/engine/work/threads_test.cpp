// Operations on several threads: the same bytes, records and progress as on
// one, what others see kept in template order, and the memory the threads
// share.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "engine/operations/operations.h"
#include "engine/rewrite/template_swap.h"
#include "engine/work/parallel.h"
#include "i18n/say.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"
#include "tests/support/zip_builder.h"

namespace fm::engine {
namespace {

using test::Install;
using test::ThreadScope;

constexpr std::size_t k64K = 64 * 1024;  // the archive reader's and writer's buffers

// A layout of exactly size bytes naming Calibri now and then, in both
// letter cases the rewrite meets.
std::string layoutOf(std::size_t size, std::mt19937& random) {
  std::string xml;
  while (xml.size() < size) {
    xml += random() % 3 == 0   ? "<f n=\"Calibri\"/>"
           : random() % 5 == 0 ? "<f n=\"CALIBRI\"/>"
                               : "<f n=\"Arial\"/>";
  }
  xml.resize(size);
  return xml;
}

std::string noise(std::size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A template whose entries sit at the edges of the buffers, deflated and
// stored, XML and images; the sizes differ from template to template.
std::string edgeTemplate(std::size_t index) {
  const std::size_t sizes[] = {0, 1, k64K - 1, k64K, k64K + 1, 4 * k64K - 1, 4 * k64K, 4 * k64K + 1};
  std::mt19937 random(static_cast<unsigned>(index) + 1);
  test::ZipSpec archive;
  const std::size_t count = std::size(sizes);
  archive.entries.push_back(test::zipEntry("Report/layout.xml", layoutOf(sizes[index % count], random)));
  archive.entries.push_back(
      test::zipEntry("Report/page2.xml", layoutOf(sizes[(index + 3) % count], random), 0));
  archive.entries.push_back(test::zipEntry("Report/logo.png", noise(sizes[(index + 5) % count], random), 0));
  archive.entries.push_back(test::zipEntry("Report/photo.bmp", noise(sizes[(index + 6) % count], random)));
  return test::buildZip(archive);
}

// Everything an operation leaves that must not depend on the number of
// threads: the folder's files (the backup folders' times and the manifests'
// creation time set aside), and what the run told.
using Files = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  Files files;
  std::string text;
  std::string record;
  std::vector<std::string> progress;
  bool operator==(const Outcome&) const = default;
};

// The text with every "_YYYYMMDD_HHMMSS" of a backup folder's name made
// "_TIME", and the value of a manifest's "created" emptied.
std::string withoutTimes(std::string text) {
  const auto digits = [&](std::size_t at, std::size_t n) {
    if (at + n > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(at + n),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  for (std::size_t at = text.find('_'); at != std::string::npos; at = text.find('_', at + 1)) {
    if (digits(at + 1, 8) && at + 9 < text.size() && text[at + 9] == '_' && digits(at + 10, 6)) {
      text.replace(at, 16, "_TIME");
    }
  }
  const std::string created = "\"created\": \"";
  if (const std::size_t at = text.find(created); at != std::string::npos) {
    const std::size_t from = at + created.size();
    text.erase(from, text.find('"', from) - from);
  }
  return text;
}

Outcome outcomeOf(const Install& install, const Result<Message>& report, std::vector<std::string> progress,
                  std::string record) {
  Outcome out;
  out.record = std::move(record);
  for (auto [path, bytes] : install.snapshot()) {
    // Recovery data covers manifest.json, whose time differs from run to
    // run: its sameness across thread counts is tested on fixed files
    // (BackupMend.RecoveryDataDoesNotDependOnTheThreadCount).
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".par2") == 0) bytes = "recovery data";
    out.files.emplace_back(withoutTimes(path), withoutTimes(bytes));
  }
  std::string text =
      report ? i18n::say(report.value())
             : "error " + std::string(codeOf(report.error().kind())) + ": " + i18n::say(report.error());
  // The folder as the engine writes it (errors) and as the system does
  // (restoreDone).
  for (const std::string& root : {install.root(), nativePathText(install.root())}) {
    for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "ROOT");
  }
  out.text = withoutTimes(text);
  out.progress = std::move(progress);
  return out;
}

// The progress told, as "index/count name".
struct ProgressLog {
  std::vector<std::string> lines;
  Progress progress() {
    return [this](std::size_t i, std::size_t n, std::string_view name) {
      lines.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + std::string(name));
    };
  }
};

std::string applyRecordText(const ApplyRecord& r) {
  std::string text = r.outcome;
  for (const FixedTemplate& t : r.templates) {
    text += "|" + t.name + " " + t.original + " " + t.patched + " " + std::to_string(t.handled) +
            (t.putBack ? " back" : "");
  }
  return text;
}

std::string restoreRecordText(const RestoreRecord& r) {
  std::string text = r.outcome + " " + withoutTimes(baseName(r.backupFolder));
  for (const RestoredTemplate& t : r.templates) text += "|" + t.name + (t.restored ? " restored" : "");
  return text;
}

void expectSame(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.record, want.record);
  EXPECT_EQ(got.text, want.text);
  EXPECT_EQ(got.progress, want.progress);
  EXPECT_TRUE(got.files == want.files);
}

// Every file of before is in now, as it was.
void expectKept(const Files& now, const Files& before) {
  for (const auto& file : before) {
    EXPECT_NE(std::find(now.begin(), now.end(), file), now.end()) << file.first;
  }
}

// Templates R10.tpf, R11.tpf, ... made by edgeTemplate.
void addEdgeTemplates(Install& install, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    install.addTemplateBytes("R" + std::to_string(10 + i) + ".tpf", edgeTemplate(i));
}

bool hasSwapLeftovers(const Install& install) {
  for (const auto& [path, bytes] : install.snapshot()) {
    if (path.find(".halvoran_") != std::string::npos) return true;
  }
  return false;
}

constexpr unsigned kThreadCounts[] = {1, 2, 3, 8};

TEST(Threads, ApplyFixAndRestoreWriteTheSameWithAnyNumberOfThreads) {
  // Apply Fix, Apply Fix again, Restore: with one thread first, the
  // reference for the others.
  std::vector<Outcome> reference;
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    const ThreadScope scope(threads);
    Install install;
    addEdgeTemplates(install, 14);
    install.addTemplate("plain.tpf", 0);
    const Files before = install.snapshot();

    std::vector<Outcome> outcomes;
    for (int run = 0; run < 2; ++run) {
      ProgressLog log;
      ApplyRecord record;
      const Result<Message> report = applyFontmend(log.progress(), record);
      ASSERT_TRUE(report) << i18n::say(report.error());
      outcomes.push_back(outcomeOf(install, report, log.lines, applyRecordText(record)));
    }
    ProgressLog log;
    RestoreRecord record;
    const Result<Message> report = restoreFontmend(log.progress(), record);
    ASSERT_TRUE(report) << i18n::say(report.error());
    outcomes.push_back(outcomeOf(install, report, log.lines, restoreRecordText(record)));

    expectKept(install.snapshot(), before);
    if (threads == 1) {
      reference = outcomes;
      ASSERT_EQ(reference[0].progress.size(), 15u);
      continue;
    }
    for (std::size_t step = 0; step < outcomes.size(); ++step) {
      SCOPED_TRACE(step);
      expectSame(outcomes[step], reference[step]);
    }
  }
}

TEST(Threads, AFailedApplyFixEndsTheSameWithAnyNumberOfThreads) {
  // The fifth of ten templates cannot be rewritten: the four before it are
  // swapped in and put back; those prepared after it were never swapped in,
  // and their rewrites and copies go.
  std::optional<Outcome> reference;
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    const ThreadScope scope(threads);
    Install install;
    for (const char c : std::string("abcdefghij")) {
      const std::string name = std::string(1, c) + ".tpf";
      if (c == 'e') {
        install.addTemplateBytes(name, test::unrewritableTemplate());
      } else {
        install.addTemplateBytes(name, edgeTemplate(static_cast<std::size_t>(c - 'a')));
      }
    }
    const Files before = install.snapshot();
    ProgressLog log;
    ApplyRecord record;
    const Result<Message> report = applyFontmend(log.progress(), record);
    ASSERT_FALSE(report);
    EXPECT_EQ(codeOf(report.error().kind()), "fixFail");
    EXPECT_FALSE(hasSwapLeftovers(install));
    const Outcome outcome = outcomeOf(install, report, log.lines, applyRecordText(record));
    EXPECT_EQ(outcome.progress.back(), "5/10 e.tpf");
    std::vector<std::string> backupFiles;
    for (const auto& [path, bytes] : outcome.files) {
      if (path.find("Halvoran_LIS_Tools") != std::string::npos && path.back() != '\\') {
        backupFiles.push_back(baseName(path));
      }
    }
    EXPECT_EQ(backupFiles, (std::vector<std::string>{"a.tpf", "b.tpf", "c.tpf", "d.tpf", "e.tpf"}));
    expectKept(outcome.files, before);
    if (!reference) {
      reference = outcome;
      continue;
    }
    expectSame(outcome, *reference);
  }
}

TEST(Threads, AFailedRestoreEndsTheSameWithAnyNumberOfThreads) {
  // The copy for the sixth template cannot be put beside it (a folder holds
  // its temporary file's name): the five before it are restored, the rest
  // stay rewritten, and no copy made ahead is left.
  std::optional<Outcome> reference;
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    const ThreadScope scope(threads);
    Install install;
    addEdgeTemplates(install, 12);
    ASSERT_TRUE(applyFontmend());
    const std::string blocked = tempPathOf(install.templatePath("R15.tpf"));
    ASSERT_TRUE(makeDirs(blocked));
    test::writeFile(joinPath(blocked, "held"), "held");
    ProgressLog log;
    RestoreRecord record;
    const Result<Message> report = restoreFontmend(log.progress(), record);
    ASSERT_FALSE(report);
    const Outcome outcome = outcomeOf(install, report, log.lines, restoreRecordText(record));
    EXPECT_EQ(outcome.progress.back(), "6/12 R15.tpf");
    for (const auto& [path, bytes] : outcome.files) {
      if (path.find(".halvoran_") != std::string::npos) {
        EXPECT_EQ(path.rfind("files\\template\\R15.tpf.halvoran_tmp\\", 0), 0u) << path;
      }
    }
    if (!reference) {
      reference = outcome;
      EXPECT_NE(outcome.record.find("R14.tpf restored|R15.tpf|"), std::string::npos) << outcome.record;
      continue;
    }
    expectSame(outcome, *reference);
  }
}

// What runInOrder did with the items, as its callers see it.
struct OrderLog {
  std::mutex guard;
  std::vector<std::size_t> announced, finished, discarded;
  std::multiset<std::size_t> prepared;
  std::size_t firstUnfinished = 0;
  std::size_t mostAhead = 0;  // the farthest an item was prepared past the first unfinished one
  bool offThread = false;     // announce, finish or discard ran off the calling thread
  bool preparedAfterDiscard = false;
};

TEST(Threads, ItemsAreFinishedInOrderAndThoseAfterAFailureDiscarded) {
  const struct {
    std::size_t count;
    std::optional<std::size_t> failAt;  // the item that fails
    bool failInPrepare;                 // else its finish fails
  } cases[] = {
      {0, std::nullopt, false}, {1, std::nullopt, false}, {40, std::nullopt, false}, {40, 0, true},
      {40, 0, false},           {40, 17, true},           {40, 17, false},           {40, 39, true},
  };
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << c.count << " items, failing "
                                      << (c.failAt ? std::to_string(*c.failAt) : "none")
                                      << (c.failInPrepare ? " in prepare" : " in finish"));
      const ThreadScope scope(threads);
      const std::thread::id caller = std::this_thread::get_id();
      OrderLog log;
      std::mt19937 random(threads);
      OrderedWork work;
      work.prepare = [&](std::size_t i) {
        {
          const std::lock_guard<std::mutex> held(log.guard);
          log.prepared.insert(i);
          log.mostAhead = std::max(log.mostAhead, i - log.firstUnfinished);
          log.preparedAfterDiscard = log.preparedAfterDiscard || !log.discarded.empty();
        }
        // Items take uneven times, so that they come ready out of order.
        std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 700));
        return !(c.failInPrepare && c.failAt == i);
      };
      work.announce = [&](std::size_t i) {
        log.offThread = log.offThread || std::this_thread::get_id() != caller;
        log.announced.push_back(i);
      };
      work.finish = [&](std::size_t first, std::size_t end) {
        log.offThread = log.offThread || std::this_thread::get_id() != caller;
        for (std::size_t i = first; i < end; ++i) {
          log.finished.push_back(i);
          if (c.failAt == i) return i;
        }
        const std::lock_guard<std::mutex> held(log.guard);
        log.firstUnfinished = end;
        return end;
      };
      work.discard = [&](std::size_t i) {
        log.offThread = log.offThread || std::this_thread::get_id() != caller;
        const std::lock_guard<std::mutex> held(log.guard);
        log.discarded.push_back(i);
      };
      runInOrder(c.count, work);

      const std::size_t last = c.failAt ? *c.failAt + 1 : c.count;
      std::vector<std::size_t> expected(last);
      for (std::size_t i = 0; i < last; ++i) expected[i] = i;
      EXPECT_EQ(log.finished, expected);
      if (c.failInPrepare || !c.failAt) {
        EXPECT_EQ(log.announced, expected);
      } else {
        // A failed finish may come after later items of its run were told.
        ASSERT_GE(log.announced.size(), last);
        for (std::size_t i = 0; i < log.announced.size(); ++i) EXPECT_EQ(log.announced[i], i);
      }
      EXPECT_FALSE(log.offThread);
      EXPECT_FALSE(log.preparedAfterDiscard);
      EXPECT_LE(log.mostAhead, 2 * std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(c.count))));
      // Each item prepared once; every one up to the failure; the discarded
      // ones exactly those prepared after it.
      std::vector<std::size_t> afterFailure;
      for (const std::size_t i : log.prepared) {
        EXPECT_EQ(log.prepared.count(i), 1u) << i;
        if (i >= last) afterFailure.push_back(i);
      }
      for (std::size_t i = 0; i < last; ++i) EXPECT_EQ(log.prepared.count(i), 1u) << i;
      std::sort(log.discarded.begin(), log.discarded.end());
      EXPECT_EQ(log.discarded, afterFailure);
      if (threads == 1) {
        EXPECT_TRUE(afterFailure.empty()) << "one thread prepares nothing ahead";
      }
    }
  }
}

TEST(Threads, EveryIndexIsWorkedOnOnce) {
  for (const unsigned threads : {1u, 2u, 8u}) {
    for (const std::size_t count : {0u, 1u, 100u}) {
      const ThreadScope scope(threads);
      std::vector<std::atomic<int>> seen(count);
      forEachIndex(count, [&](std::size_t i) { ++seen[i]; });
      for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(seen[i].load(), 1) << threads << " threads, index " << i;
    }
  }
}

TEST(Threads, TheDefaultIsTheProcessorsCapped) {
  const ThreadScope scope(0);
  EXPECT_GE(threadCount(), 1u);
  EXPECT_LE(threadCount(), kMaxDefaultThreads);
  setThreadCount(5);
  EXPECT_EQ(threadCount(), 5u);
}

// Takes bytes from the budget on a thread of its own; taken tells when it
// has them, and the grant goes when release is set.
class Taker {
 public:
  Taker(MemoryBudget& budget, std::uint64_t bytes)
      : thread_([this, &budget, bytes] {
          const MemoryBudget::Grant grant = budget.take(bytes);
          taken = true;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {}
  ~Taker() {
    release = true;
    thread_.join();
  }
  // Whether it got its bytes within a while (a long one when it should).
  bool takes() { return within(5000); }
  bool stillWaits() { return !within(200); }
  std::atomic<bool> taken{false}, release{false};

 private:
  bool within(int ms) {
    for (int i = 0; i < ms && !taken; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return taken;
  }

  std::thread thread_;
};

TEST(Threads, AMemoryBudgetMakesALargeNeedWait) {
  MemoryBudget budget(100);
  {
    Taker first(budget, 60);
    ASSERT_TRUE(first.takes());
    Taker fits(budget, 40);
    EXPECT_TRUE(fits.takes());
    Taker waits(budget, 30);
    EXPECT_TRUE(waits.stillWaits()) << "100 of 100 held";
    fits.release = true;
    EXPECT_TRUE(waits.takes());
    EXPECT_EQ(budget.held(), 90u);
  }
  EXPECT_EQ(budget.held(), 0u);
  {
    // A need over the whole budget waits until nothing is held, then runs
    // alone.
    Taker small(budget, 10);
    ASSERT_TRUE(small.takes());
    Taker huge(budget, 500);
    EXPECT_TRUE(huge.stillWaits());
    small.release = true;
    EXPECT_TRUE(huge.takes());
    Taker after(budget, 1);
    EXPECT_TRUE(after.stillWaits());
    huge.release = true;
    EXPECT_TRUE(after.takes());
  }
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace fm::engine
