#pragma once
// What the in-process walks share (the fault walk and the flip walk): the
// installation they work on, its contents, and "nothing lost" as one rule.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/install.h"

namespace fm::test {

using Contents = std::map<std::string, std::string>;  // template name -> bytes

// The walks' templates: two with references, one without; the last one
// read-only, so that every swap meets the attribute too.
extern const char* const kWalkNames[3];
void fillWalkInstall(Install& install);

// The walk templates' bytes (a text saying why where one cannot be read).
Contents walkTemplates(const Install& install);

// The walk templates that are not as expected (their names: a failure shows
// no archive bytes).
std::vector<std::string> notAsExpected(const Install& install, const Contents& expected);

// Whether a backup folder of the current store still holds a journal.
bool anyJournal(const Install& install);

// What the template folder holds besides the templates.
std::vector<std::string> strayFiles(const Install& install);

// Nothing lost, the one rule after any run, disturbed or not: every template
// is its original or its rewrite; a rewritten template's original bytes are
// in a backup folder; every copy of a backup folder with a manifest has the
// manifest's original digest (and the manifest can be read). Gives what
// breaks the rule, empty when nothing does.
std::vector<std::string> lostFacts(const Install& install, const Contents& originals,
                                   const Contents& rewrites);

// One undisturbed Apply Fix and Restore on a fresh walk installation: the
// contents to expect, and what counted gives after each (the walk's fault
// hook, armed by arm before each run, counts the run's file operations or
// syncs).
struct WalkReference {
  Contents originals;
  Contents rewrites;
  std::uint64_t applyCount = 0;
  std::uint64_t restoreCount = 0;
};
WalkReference referenceRuns(const std::function<void()>& arm, const std::function<std::uint64_t()>& counted);

}  // namespace fm::test
