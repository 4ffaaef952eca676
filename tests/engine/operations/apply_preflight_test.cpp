// The preflight's judgement on facts built in memory: which refusal comes
// first, and what it counts, without a folder.
#include "engine/operations/apply_preflight.h"

#include <gtest/gtest.h>

#include "platform/path.h"

namespace fm::engine {
namespace {

// The defaults describe a template whose references can all be replaced, so a row gives the other
// two counts only where they matter.
ReferenceTally tally(std::int64_t references, std::int64_t leftAlone = 0, std::int64_t utf16 = 0) {
  ReferenceTally t;
  t.references = references;
  t.leftAlone = leftAlone;
  t.utf16 = utf16;
  return t;
}

// Facts of a folder that refuses nothing: the undo has nothing to do, the
// fingerprint is read, and every template is read.
ApplyFacts readable(std::vector<std::pair<std::string, Result<ReferenceTally>>> templates) {
  ApplyFacts facts;
  facts.undo = PredictedUndo{};
  // 64 characters, the length of a SHA-256 digest in hex. These tests need only a fingerprint that
  // was read, so the digits do not matter.
  facts.fingerprint = Result<std::string>(std::string(64, 'a'));
  for (auto& [name, t] : templates) {
    // The two lists run in step: the tally at an index belongs to the template path at the same
    // index, so both have to grow together.
    facts.templates.push_back(joinPath("/lis/files/template", name));
    facts.tallies.push_back(std::move(t));
  }
  return facts;
}

TEST(ApplyPreflight, TheFirstRefusalInOrderWins) {
  const Error unreadable(Kind::kZipChecksum);
  // Several rows hold two reasons to refuse, so that they show which one wins. Names and contents
  // are judged template by template: Long_name.tpf is refused for its length although Z.tpf, later
  // in the list, cannot be read. In the last row longestName is left unset, so a name of 254
  // characters, 267 with the temporary ending, is let through.
  const struct {
    const char* name;
    ApplyFacts facts;
    Kind refusal;        // kNone: it goes on
    const char* naming;  // the template the refusal names, if any
  } cases[] = {
      {"nothing refuses", readable({{"A.tpf", tally(3)}, {"B.tpf", tally(0)}}), Kind::kNone, ""},
      {"virtualization before a running PC LIS",
       [] {
         ApplyFacts f = readable({{"A.tpf", tally(3)}});
         f.virtualization = true;
         f.running.state = RunningCheck::State::kYes;
         return f;
       }(),
       Kind::virtOn, ""},
      {"PC LIS running",
       [] {
         ApplyFacts f = readable({{"A.tpf", tally(3)}});
         f.running.state = RunningCheck::State::kYes;
         return f;
       }(),
       Kind::runningFix, ""},
      {"a running check that cannot tell goes on",
       [] {
         ApplyFacts f = readable({{"A.tpf", tally(3)}});
         f.running.state = RunningCheck::State::kUnknown;
         return f;
       }(),
       Kind::kNone, ""},
      {"an undo that cannot be done before an unreadable template",
       [&] {
         ApplyFacts f = readable({{"A.tpf", Result<ReferenceTally>(unreadable)}});
         f.undo->report.firstError = Error::system(Op::kOpen, {"/lis/files/template/A.tpf"}, 5);
         f.undo->report.stillRewritten = {"A.tpf"};
         return f;
       }(),
       Kind::undoPending, ""},
      {"the core fingerprint cannot be read",
       [] {
         // There is no template here either, so this row also shows that the fingerprint is judged
         // before the empty list, which would give noTemplate.
         ApplyFacts f = readable({});
         f.fingerprint = Result<std::string>(Error::system(Op::kRead, {"/lis/Ng.Data.dll"}, 5));
         return f;
       }(),
       Kind::kSystem, ""},
      {"no template", readable({}), Kind::noTemplate, ""},
      {"the first template in order that cannot be read",
       readable({{"A.tpf", tally(1)},
                 {"B.tpf", Result<ReferenceTally>(unreadable)},
                 {"C.tpf", Result<ReferenceTally>(unreadable)}}),
       Kind::readFail, "B.tpf"},
      {"a name the folder takes only without the temporary ending, before a later unreadable one",
       [&] {
         ApplyFacts f = readable({{"A.tpf", tally(1)},
                                  {"Long_name.tpf", tally(1)},
                                  {"Z.tpf", Result<ReferenceTally>(unreadable)}});
         // The ending adds 13 characters: "A.tpf" comes to 18, within the limit of 20, and
         // "Long_name.tpf" to 26.
         f.longestName = 20;  // "A.tpf.halvoran_tmp" fits, "Long_name.tpf.halvoran_tmp" does not
         return f;
       }(),
       Kind::nameTooLong, "Long_name.tpf"},
      {"a limit that cannot be learnt is left to the swap",
       readable({{std::string(250, 'x') + ".tpf", tally(1)}}), Kind::kNone, ""},
  };
  for (const auto& c : cases) {
    const ApplyPreflight pre = judgeApply(c.facts);
    ASSERT_EQ(pre.refusal.has_value(), c.refusal != Kind::kNone) << c.name;
    if (!pre.refusal) continue;
    EXPECT_EQ(pre.refusal->kind(), c.refusal) << c.name;
    // An empty name means that the refusal is not about one template, so there is nothing to look
    // for in it.
    if (*c.naming != '\0') {
      EXPECT_TRUE(pre.refusal->mentions(c.naming)) << c.name;
    }
  }
}

// What the scan shows beside a refusal: the counts of every template read,
// whatever refused first.
TEST(ApplyPreflight, CountsCoverEveryTemplateReadEvenBesideARefusal) {
  ApplyFacts facts = readable({{"A.tpf", tally(5, 2, 1)},
                               {"B.tpf", Result<ReferenceTally>(Error(Kind::kZipFormat))},
                               {"C.tpf", tally(4)}});
  facts.running.state = RunningCheck::State::kYes;
  const ApplyPreflight pre = judgeApply(facts);
  ASSERT_TRUE(pre.refusal);
  EXPECT_EQ(pre.refusal->kind(), Kind::runningFix);
  // A has 5 references and C has 4, which makes 9. A leaves 2 of its own alone, so 7 are to be
  // replaced. B could not be read and adds nothing to the sums, but it keeps its place among the
  // three tallies.
  EXPECT_EQ(pre.references, 9);
  EXPECT_EQ(pre.toReplace, 7);
  EXPECT_EQ(pre.utf16, 1);
  EXPECT_EQ(pre.tallies.size(), 3u);
  // A refusal decides this, even with 7 references to replace.
  EXPECT_FALSE(pre.wouldRewrite());

  // Both reasons to refuse have to go, the running program and the unreadable B.tpf, before the
  // same counts lead to a rewrite.
  facts.running.state = RunningCheck::State::kNo;
  facts.tallies[1] = tally(0);
  EXPECT_TRUE(judgeApply(facts).wouldRewrite());
  // Facts read no further than the refusal that decided them.
  ApplyFacts early;
  // Nothing else is filled in: no undo, no fingerprint and no templates. The judgement has to stop
  // at the first refusal without needing the facts that come after it.
  early.virtualization = true;
  const ApplyPreflight stopped = judgeApply(early);
  ASSERT_TRUE(stopped.refusal);
  EXPECT_EQ(stopped.refusal->kind(), Kind::virtOn);
  EXPECT_TRUE(stopped.templates.empty());
}

}  // namespace
}  // namespace fm::engine
