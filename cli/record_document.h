#pragma once
// The change record as documents: JSON for scripts, and one self-contained
// HTML page to read and print on A4. Both are made from the engine's facts
// (gatherChangeRecord) and where and when the record is made; texts for
// people in currentLang.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The record's identity: 16 hexadecimal digits of the SHA-256 of its facts
// (the PC, the folders, the run, every template's digests, state, proof and
// counts, what Restore would do), leaving out when, by whom and in which
// language the record was made, so that one state of the folder gives one
// id. Printed on every page; JSON record_id.
std::string recordId(const engine::ChangeRecord& record);

// The command that undoes the run, this program's full path, restore and
// the folder, to paste into the system's shell (pasteableCommand), where
// the restore plan undoes it (ChangeRecord::restoreUsable); else none.
std::optional<std::string> undoCommand(const engine::ChangeRecord& record);

// Where the plan does not undo the run: why, and what to do, in words of
// lang; else empty.
std::string undoBlockedText(const engine::ChangeRecord& record, std::string_view lang);

Json recordJson(const engine::ChangeRecord& record, const RecordMade& made);
std::string recordHtml(const engine::ChangeRecord& record, const RecordMade& made);

}  // namespace fm::cli
