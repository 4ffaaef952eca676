#pragma once
// The proof that a file is the rewrite of a template: read back in full and
// compared, entry by entry, with what the rewrite must make of the
// template. Written apart from the rewrite (its own reading of both
// archives, its own inflating with zlib, its own replacement chain and
// carried-over time; it shares with the rewrite only the file on the disk
// and the chain's spellings), so that a fault of the rewrite, of the ZIP
// code, of the compressor, of memory or of the disk is caught before a
// template is replaced, and so that a template in place can be checked
// against its backup copy later.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain/spellings.h"
#include "platform/result.h"

namespace fm::engine {

class MemoryBudget;

// One replacement with a little of the text around it, as the text stood
// when the chain made it.
struct ReplacementSample {
  std::string entry;         // the XML entry's name
  std::uint64_t offset = 0;  // where the spelling starts in the entry's text, in bytes
  std::string before;        // the text just before it, as it stood before the chain
  std::string spelling;      // what was replaced (one of kChainSpellings)
  std::string after;         // the text just after it, as it stood before the chain
};

// The most samples kept of each changed entry: first the first replacement
// of each spelling the entry holds, then the next ones in file order.
inline constexpr std::size_t kSamplesPerEntry = 5;

// What the rewrite of a template replaces, from the template alone.
struct RewriteFacts {
  std::array<std::int64_t, kChainSpellings.size()> replaced{};  // per spelling of kChainSpellings
  std::int64_t leftAlone = 0;  // references in other letter cases, which stay
  std::vector<std::string> changedEntries;
  std::vector<ReplacementSample> samples;  // the first few of each changed entry
  std::int64_t totalReplaced() const { return replaced[0] + replaced[1] + replaced[2] + replaced[3]; }
};

// What differs first between a file and the rewrite it must be.
enum class ProofField : std::uint8_t {
  // A field of an entry's records.
  kName,         // its name in the central directory
  kLocalName,    // its name in the local header
  kLocalHeader,  // its local header (or where it stands)
  kMethod,       // its compression method
  kFlags,        // its general-purpose flags
  kComment,      // its comment
  kAttributes,   // its attributes
  kVersion,      // its version fields
  kTime,         // its modification time
  kExtra,        // its extra data
  kSizes,        // its CRC-32 or sizes
  kDescriptor,   // its data descriptor
  // An entry's uncompressed bytes, from ProofDifference::offset on.
  kContent,
  // The records after the central directory (entry 0): the one that differs.
  kEndDirOffset,
  kEndDirSize,
  kEndCount,
  kEndZip64,
  kEndLocator,
  kEndBefore,
  kEndDisks,
  kEndDirSizeOrOffset,
  kEndComment,
  kEndAfter,
  // The entries: one of the template's the file lacks, one the file holds
  // beyond the template's (its entry and name those of the file's).
  kMissing,
  kAdded,
  // An entry's data that cannot be read (ProofDifference::error).
  kData,
  // A file that cannot be read as an archive (entry 0; ProofDifference::error).
  kUnreadable,
};

struct ProofDifference {
  ProofField field = ProofField::kUnreadable;
  std::size_t entry = 0;         // 1-based in the directory's order; 0 for the archive as a whole
  std::string entryName{};       // as the directory stores it; empty for the archive
  std::uint64_t offset = 0;      // kContent: the first byte that differs
  std::optional<Error> error{};  // kData, kUnreadable: the reading's error
};

// What a difference says: the entry, its place and the field or byte.
Message said(const ProofDifference& difference);

// The first difference between a file and the rewrite it must be.
struct ProofOutcome {
  std::optional<ProofDifference> difference;  // none: proven
  RewriteFacts facts;
  bool proven() const { return !difference.has_value(); }
};

// Another reading of the template, whose entries' uncompressed bytes the
// proof may take instead of inflating them itself (Apply Fix hands it the
// archive reader the rewrite reads with). A text is taken only where its
// size and zlib's CRC-32 of it are those the proof reads in the template's
// own central directory, a check of the bytes apart from that reading's
// own; else the proof inflates the entry itself. The rewrite's entries are
// always inflated by the proof.
class TemplateTexts {
 public:
  virtual ~TemplateTexts() = default;
  // The entry at index (central-directory order) named name into text;
  // false where this reading cannot give it.
  virtual bool read(std::size_t index, std::string_view name, std::string& text) = 0;
};

// How much a proof does beyond what proves the rewrite.
struct ProofScope {
  // Count the references the rewrite leaves alone (RewriteFacts::leftAlone);
  // else it stays 0.
  bool countLeftAlone = true;
  // Compare every byte of the entries other than XML entries with the
  // template's, also where the rewrite's data has the template's CRC-32 and
  // size. Needed where the template's data may differ from what its own
  // directory records (a backup copy damaged since); not where it was just
  // read against its CRC-32, as Apply Fix's rewrite reads it.
  bool everyByte = true;
  // Take samples of the replacements (RewriteFacts::samples); else none.
  bool samples = true;
  // Where the template's XML texts may be taken from (TemplateTexts); none:
  // the proof inflates them.
  TemplateTexts* texts = nullptr;
};

// Proves that the file at rewrite is the rewritten archive of the template
// at original: the same entries in the same order with the same names (in
// the central directory and the local headers), comments, attributes and
// compression methods, the versions, flags, carried-over times and extra
// data a rewrite gives them, every entry's data whole (its CRC-32, sizes and
// data descriptor), every XML entry holding the template's text with the
// replacement chain applied, and every other entry the template's
// uncompressed bytes (its CRC-32 and size, and with scope.everyByte or where
// they differ, each byte); each record where a rewrite puts it, and the end
// records a rewrite ends with. A rewrite that cannot be read, or not as an
// archive, is a difference too. Errors: only
// the template's own (the file system's or the archive reader's), which
// leave nothing proven. With budget given, the entry text it holds is taken
// from it.
Result<ProofOutcome> proveRewrite(std::string_view original, std::string_view rewrite,
                                  MemoryBudget* budget = nullptr, ProofScope scope = {});

// What the rewrite of the template replaces (the facts of proveRewrite,
// without a rewrite to compare). Errors: the template's.
Result<RewriteFacts> rewriteFacts(std::string_view original, MemoryBudget* budget = nullptr);

}  // namespace fm::engine
