#pragma once
// What a front end says after an operation's own text: for a failed Apply
// Fix, what became of the folder; for a refused Restore, why it refused.
// Both front ends (the window's boxes and status line, the command line)
// show the same words, made here from what the run recorded, in a language
// given by the caller.

#include <string>
#include <string_view>

#include "engine/install/checks.h"
#include "engine/operations/operations.h"

namespace fm::words {

// After a failed Apply Fix, in words of lang: every rewritten template put
// back (naming the template it failed at and the backup folder), none
// replaced yet, or the templates that still hold the rewrite.
std::string applyFailureText(const engine::ApplyRecord& record, std::string_view lang);

// After a refused Restore, in words of lang: the plan's reason, as one
// line ("Why: ..."); empty where Restore did not refuse by its plan.
std::string restoreReasonText(const engine::RestoreRecord& record, std::string_view lang);

// Why the running check could not tell, in words of lang, naming the
// tasklist concerned and giving its own message; empty where it could.
std::string runningCheckText(const engine::RunningCheck& check, std::string_view lang);

// The line an operation adds where its running check could not tell and it
// went on (runningUnknownGoOn); empty where it could tell.
std::string runningGoOnText(const engine::RunningCheck& check, std::string_view lang);

}  // namespace fm::words
