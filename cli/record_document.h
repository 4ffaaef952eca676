#pragma once
// The change record as documents: JSON for scripts, and one self-contained
// HTML page to read and print on A4. Both are made from the engine's facts
// (gatherChangeRecord) and where and when the record is made; texts for
// people in currentLang.

#include <cstdint>
#include <string>

#include "cli/output.h"
#include "engine/report/change_record.h"

namespace fm::cli {

// Where and when the record is made, beside the engine's facts.
struct RecordMade {
  std::string at;  // local time with its offset
};

// The counts of the record's templates, and of the replacements and the
// references left alone of those that can be read.
struct RecordTotals {
  std::int64_t templates = 0, rewritten = 0, proven = 0, original = 0, changed = 0, missing = 0;
  std::int64_t replaced = 0, leftAlone = 0;
};
RecordTotals totalsOf(const engine::ChangeRecord& record);

// The command that undoes the run: fontmend restore with the folder.
std::string undoCommand(const engine::ChangeRecord& record);

Json recordJson(const engine::ChangeRecord& record, const RecordMade& made);
std::string recordHtml(const engine::ChangeRecord& record, const RecordMade& made);

}  // namespace fm::cli
