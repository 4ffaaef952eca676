#include "engine/proof/rewrite_proof.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/proof/proof_archive.h"
#include "engine/proof/proof_time.h"
#include "engine/work/lent_text.h"
#include "engine/work/parallel.h"
#include "platform/env.h"

namespace fm::engine {

namespace {

using proof::ArchiveFile;
using proof::CentralRecord;
using proof::EntryData;

// The text kept on each side of a sample, in bytes (cut back to whole UTF-8
// characters).
constexpr std::size_t kContextBytes = 32;

// A difference, or none.
using Difference = std::optional<ProofDifference>;

// An XML entry: its stored name, lower-cased, ends with ".xml" (the folder
// part counts; a folder's name ends in "/", so a folder never is one). No
// character but the ASCII ones lowers to '.', 'x', 'm' or 'l'.
bool isXml(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view end = name.substr(name.size() - 4);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return end[0] == '.' && lower(end[1]) == 'x' && lower(end[2]) == 'm' && lower(end[3]) == 'l';
}

// The references to calibri in a text, in any letter case: the word in the
// text lower-cased by the simple Unicode mapping, read as UTF-8. Only A-Z
// lower to a-z among the letters of the word, and U+0130 (C4 B0) to i; an
// ASCII byte is always a character of its own, and an invalid byte is never
// one of these.
std::int64_t referencesInAnyCase(std::string_view text) {
  std::int64_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t pos = at;
    bool whole = true;
    for (const char letter : kReferenceWord) {
      const unsigned char byte = pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
      if (byte != 0 && byte < 0x80 && (byte | 0x20) == static_cast<unsigned char>(letter)) {
        ++pos;
      } else if (letter == 'i' && byte == 0xC4 && pos + 1 < text.size() &&
                 static_cast<unsigned char>(text[pos + 1]) == 0xB0) {
        pos += 2;
      } else {
        whole = false;
        break;
      }
    }
    if (whole) {
      ++count;
      at = pos;
    } else {
      ++at;
    }
  }
  return count;
}

ProofDifference entryField(std::size_t index, const CentralRecord& entry, ProofField field) {
  return {.field = field, .entry = index + 1, .entryName = entry.name};
}

ProofDifference contentDiffers(std::size_t i, const CentralRecord& s, std::uint64_t offset) {
  return {.field = ProofField::kContent, .entry = i + 1, .entryName = s.name, .offset = offset};
}

// A rewrite whose records after the central directory are not the ones a
// rewrite ends with, naming the record or field that differs.
ProofDifference endDiffers(ProofField field) { return {.field = field}; }

// A rewrite that cannot be read as an archive, with the reading's error.
ProofDifference unreadable(const Error& error) { return {.field = ProofField::kUnreadable, .error = error}; }

// Cuts a context so that it holds whole UTF-8 characters: at its start
// (keepEnd) or at its end.
std::string wholeCharacters(std::string_view text, bool keepEnd) {
  const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (keepEnd) {
    while (!text.empty() && continuation(text.front())) text.remove_prefix(1);
  } else {
    std::size_t end = text.size();
    // Drop a character cut short at the end.
    std::size_t start = end;
    while (start > 0 && continuation(text[start - 1])) --start;
    if (start > 0) {
      const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (end - (start - 1) < need) end = start - 1;
    }
    text = text.substr(0, end);
  }
  return std::string(text);
}

// The samples of an entry's replacements, from its text before the chain.
// Each step of the chain replaces its spelling where it stands in the text
// the steps before it left; as "Arial" never forms part of a spelling, that
// is where the spelling stands in the text before the chain and overlaps no
// earlier step's replacement. Kept: the first replacement of each spelling,
// then the next ones in file order, kSamplesPerEntry in all.
void takeSamples(std::string_view text, const std::string& entryName, RewriteFacts& facts) {
  struct Hit {
    std::size_t offset;
    std::size_t step;
  };
  std::vector<Hit> hits;
  // [begin, end) of the earlier steps' replacements, in text order: they
  // never overlap, so their ends are in order too.
  std::vector<std::pair<std::size_t, std::size_t>> replaced;
  for (std::size_t step = 0; step < kChainSpellings.size(); ++step) {
    const std::string_view from = kChainSpellings[step];
    std::vector<std::pair<std::size_t, std::size_t>> now;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, at)) {
      const auto next =
          std::lower_bound(replaced.begin(), replaced.end(), at,
                           [](const auto& span, std::size_t offset) { return span.second <= offset; });
      if (next != replaced.end() && next->first < at + from.size()) {
        at = next->second;
        continue;
      }
      hits.push_back({at, step});
      now.emplace_back(at, at + from.size());
      at += from.size();
    }
    replaced.insert(replaced.end(), now.begin(), now.end());
    std::sort(replaced.begin(), replaced.end());
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
  std::vector<Hit> kept;
  for (std::size_t step = 0; step < kChainSpellings.size(); ++step) {
    const auto first = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.step == step; });
    if (first != hits.end()) kept.push_back(*first);
  }
  std::sort(kept.begin(), kept.end(), [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
  const std::size_t firsts = kept.size();
  for (const Hit& hit : hits) {
    if (kept.size() >= std::max(kSamplesPerEntry, firsts)) break;
    const bool taken = std::any_of(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(firsts),
                                   [&](const Hit& k) { return k.offset == hit.offset; });
    if (!taken) kept.push_back(hit);
  }
  for (const Hit& hit : kept) {
    const std::string_view spelling = kChainSpellings[hit.step];
    const std::size_t from0 = hit.offset >= kContextBytes ? hit.offset - kContextBytes : 0;
    facts.samples.push_back(
        {entryName, hit.offset, wholeCharacters(text.substr(from0, hit.offset - from0), true),
         std::string(spelling),
         wholeCharacters(text.substr(hit.offset + spelling.size(), kContextBytes), false)});
  }
}

// The replacement chain, the proof's own: each spelling in turn replaced by
// "Arial" everywhere, left to right without overlap, in the text itself (a
// replacement only ever shortens it). Counts each spelling's replacements
// into facts and keeps the first few samples of the entry.
void applyChain(std::string& text, const std::string& entryName, RewriteFacts& facts, bool samples) {
  if (samples) takeSamples(text, entryName, facts);
  for (std::size_t step = 0; step < kChainSpellings.size(); ++step) {
    const std::string_view from = kChainSpellings[step];
    std::size_t read = text.find(from);
    if (read == std::string::npos) continue;
    std::size_t write = read;
    while (read != std::string::npos) {
      std::memcpy(text.data() + write, kArial.data(), kArial.size());
      write += kArial.size();
      read += from.size();
      ++facts.replaced[step];
      const std::size_t nextMatch = text.find(from, read);
      const std::size_t until = nextMatch == std::string::npos ? text.size() : nextMatch;
      std::memmove(text.data() + write, text.data() + read, until - read);
      write += until - read;
      read = nextMatch;
    }
    text.resize(write);
  }
}

// The header fields the rewrite gives a template's entry.
struct Expected {
  bool folder = false;
  std::uint16_t method = 0, flags = 0, versionMadeBy = 0;
  proof::EntryTime time;
  std::string extra;  // in the local header; the central one may have a Zip64 field first
};

Expected expectedOf(const CentralRecord& s) {
  constexpr std::uint16_t kDescriptorFlag = 1u << 3, kUtf8Flag = 1u << 11;
  Expected e;
  e.folder = s.isFolder();
  e.method = e.folder ? 0 : s.method;
  e.flags = static_cast<std::uint16_t>(e.folder ? (s.flags & ~kDescriptorFlag) : (s.flags | kDescriptorFlag));
  if (!proof::validUtf8(s.name) || !proof::validUtf8(s.comment))
    e.flags = static_cast<std::uint16_t>(e.flags & ~kUtf8Flag);
  e.versionMadeBy = static_cast<std::uint16_t>((s.versionMadeBy & 0xFF00) | 20);
  e.time = proof::carriedOver(s.dosDate, s.dosTime, s.extra);
  e.extra = s.extra;
  proof::putLe16(e.extra, proof::kExtendedTimeId);
  proof::putLe16(e.extra, 5);
  e.extra += '\x01';  // the modification time is present
  proof::putLe32(e.extra, e.time.stamp);
  return e;
}

bool needsBigSizes(const CentralRecord& r) {
  return r.compressedSize >= proof::kAll32 || r.uncompressedSize >= proof::kAll32;
}

// The rewrite's central record of entry i against the template's entry s,
// its data's CRC-32 and sizes aside; offset is where its local header must
// stand (right after the entry before it).
Difference compareCentral(std::size_t i, const CentralRecord& s, const Expected& e, const CentralRecord& r,
                          std::uint64_t offset) {
  if (r.name != s.name) return entryField(i, s, ProofField::kName);
  if (r.method != e.method) return entryField(i, s, ProofField::kMethod);
  if (r.flags != e.flags) return entryField(i, s, ProofField::kFlags);
  if (r.comment != s.comment) return entryField(i, s, ProofField::kComment);
  if (r.externalAttrs != s.externalAttrs || r.internalAttrs != 0)
    return entryField(i, s, ProofField::kAttributes);
  const bool bigSizes = needsBigSizes(r);
  const bool bigOffset = offset >= proof::kAll32;
  if (r.versionMadeBy != e.versionMadeBy || r.versionNeeded != (bigSizes ? 45 : 20))
    return entryField(i, s, ProofField::kVersion);
  if (r.dosDate != e.time.dosDate || r.dosTime != e.time.dosTime) return entryField(i, s, ProofField::kTime);
  // The fixed size and offset fields: all ones where the Zip64 field holds
  // the value, else the value itself.
  if (r.compressed32 != (bigSizes ? proof::kAll32 : r.compressedSize) ||
      r.uncompressed32 != (bigSizes ? proof::kAll32 : r.uncompressedSize)) {
    return entryField(i, s, ProofField::kSizes);
  }
  if (e.folder && (r.crc32 != 0 || r.compressedSize != 0 || r.uncompressedSize != 0))
    return entryField(i, s, ProofField::kSizes);
  if (r.localOffset32 != (bigOffset ? proof::kAll32 : offset) || r.localOffset != offset || r.diskStart != 0)
    return entryField(i, s, ProofField::kLocalHeader);
  // The rewrite's own Zip64 field first, where a size or the offset needs
  // one: both sizes, then the offset.
  std::string extra;
  if (bigSizes || bigOffset) {
    proof::putLe16(extra, proof::kZip64Id);
    proof::putLe16(extra, (bigSizes ? 16u : 0u) + (bigOffset ? 8u : 0u));
    if (bigSizes) {
      proof::putLe64(extra, r.uncompressedSize);
      proof::putLe64(extra, r.compressedSize);
    }
    if (bigOffset) proof::putLe64(extra, offset);
  }
  extra += e.extra;
  if (r.extra != extra) return entryField(i, s, ProofField::kExtra);
  return std::nullopt;
}

// The rewrite's local header of entry i at offset; gives the offset of the
// entry's data.
Result<Difference> compareLocal(ArchiveFile& file, std::size_t i, const CentralRecord& s, const Expected& e,
                                std::uint64_t offset, std::uint64_t& body) {
  char h[proof::kLocalSize];
  Result<bool> got = file.readExact(offset, h);
  if (!got) return got.error();
  const Difference local = entryField(i, s, ProofField::kLocalHeader);
  if (!got.value() || proof::le32(h) != proof::kLocalSig) return local;
  const std::size_t nameLength = proof::le16(h + 26), extraLength = proof::le16(h + 28);
  std::string names(nameLength + extraLength, '\0');
  got = file.readExact(offset + proof::kLocalSize, names);
  if (!got) return got.error();
  if (!got.value()) return local;
  if (std::string_view(names).substr(0, nameLength) != s.name)
    return Difference(entryField(i, s, ProofField::kLocalName));
  // Version needed 20: the sizes are not known when the header is written.
  if (proof::le16(h + 4) != 20 || proof::le16(h + 6) != e.flags || proof::le16(h + 8) != e.method ||
      proof::le16(h + 10) != e.time.dosTime || proof::le16(h + 12) != e.time.dosDate ||
      proof::le32(h + 14) != 0 || proof::le32(h + 18) != 0 || proof::le32(h + 22) != 0 ||
      std::string_view(names).substr(nameLength) != e.extra) {
    return local;
  }
  body = offset + proof::kLocalSize + nameLength + extraLength;
  return Difference();
}

// The data descriptor after a file entry's data: its signature, CRC-32 and
// sizes (8 bytes each where the sizes need them) must be the central ones.
// Gives its size.
Result<Difference> compareDescriptor(ArchiveFile& file, std::size_t i, const CentralRecord& s,
                                     const CentralRecord& r, std::uint64_t at, std::uint64_t& size) {
  const bool big = needsBigSizes(r);
  char d[24];
  size = big ? 24 : 16;
  Result<bool> got = file.readExact(at, std::span<char>(d, static_cast<std::size_t>(size)));
  if (!got) return got.error();
  const bool same =
      got.value() && proof::le32(d) == proof::kDescriptorSig && proof::le32(d + 4) == r.crc32 &&
      (big ? proof::le64(d + 8) == r.compressedSize && proof::le64(d + 16) == r.uncompressedSize
           : proof::le32(d + 8) == r.compressedSize && proof::le32(d + 12) == r.uncompressedSize);
  if (!same) return Difference(entryField(i, s, ProofField::kDescriptor));
  return Difference();
}

// A template's entry's uncompressed bytes into text, as many as its size
// declares. With verify, as a reader verifies them: against the data
// descriptor's and the central CRC-32. Without, a text that is not the
// template's makes the rewrite differ from it anyway.
Status readTemplateText(ArchiveFile& file, const CentralRecord& e, std::string& text, bool verify) {
  text.clear();
  if (e.method != 0 && e.method != 8) return proof::unsupportedMethod();
  Result<std::uint64_t> body = proof::dataOffset(file, e);
  if (!body) return body.error();
  text.reserve(static_cast<std::size_t>(std::min(e.uncompressedSize, kMaxEntrySize)));
  const std::uint64_t available = body.value() < file.size() ? file.size() - body.value() : 0;
  EntryData stream(file, body.value(),
                   e.method == 0 ? std::min(e.compressedSize, available) : e.compressedSize, e.method == 8,
                   false);
  for (;;) {
    Result<std::string_view> piece = stream.next();
    if (!piece) return piece.error();
    if (piece.value().empty()) break;
    if (piece.value().size() > e.uncompressedSize - text.size()) return proof::notAnArchive();
    text.append(piece.value());
  }
  if (text.size() != e.uncompressedSize) return proof::endedEarly();
  if (!verify) return {};
  if ((e.flags & (1u << 3)) != 0) {
    // The descriptor's CRC-32, after its signature where it has one.
    const std::uint64_t at = body.value() + e.compressedSize;
    char word[4];
    Result<bool> got = file.readExact(at, word);
    if (!got) return got.error();
    if (!got.value()) return proof::endedEarly();
    if (proof::le32(word) == proof::kDescriptorSig) {
      got = file.readExact(at + 4, word);
      if (!got) return got.error();
      if (!got.value()) return proof::endedEarly();
    }
    if (proof::le32(word) != e.crc32) return proof::checksumError();
  }
  const auto crc = crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), text.size());
  if (static_cast<std::uint32_t>(crc) != e.crc32) return proof::checksumError();
  return {};
}

// What the rewrite's data of one entry holds: its CRC-32 and size, and,
// against an expected text, the offset of the first byte that differs.
struct DataCheck {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> differsAt;
};

Result<DataCheck> checkData(ArchiveFile& file, std::uint64_t body, const CentralRecord& r,
                            const std::string* expected) {
  EntryData stream(file, body, r.compressedSize, r.method == 8, true);
  DataCheck check;
  check.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  for (;;) {
    Result<std::string_view> piece = stream.next();
    if (!piece) return piece.error();
    const std::string_view bytes = piece.value();
    if (bytes.empty()) break;
    if (expected != nullptr && !check.differsAt) {
      // check.size <= expected->size() here: the bytes before matched.
      const std::size_t at = static_cast<std::size_t>(check.size);
      const std::size_t n = std::min(expected->size() - at, bytes.size());
      const char* want = expected->data() + at;
      if (n < bytes.size() || std::memcmp(bytes.data(), want, n) != 0) {
        const auto [a, b] =
            std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), want);
        check.differsAt = check.size + static_cast<std::uint64_t>(a - bytes.begin());
      }
    }
    check.crc = static_cast<std::uint32_t>(
        crc32_z(check.crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    check.size += bytes.size();
  }
  if (expected != nullptr && !check.differsAt && check.size < expected->size()) check.differsAt = check.size;
  return check;
}

// The first byte where the rewrite's data of an entry differs from the
// template's, both inflated here; none when they are equal. Errors: the
// template's (its data cannot be read); a rewrite that cannot be read
// differs where it stops.
Result<std::optional<std::uint64_t>> firstDifference(ArchiveFile& sourceFile, const CentralRecord& s,
                                                     ArchiveFile& rewriteFile, std::uint64_t body,
                                                     const CentralRecord& r) {
  if (s.method != 0 && s.method != 8) return proof::unsupportedMethod();
  Result<std::uint64_t> sourceBody = proof::dataOffset(sourceFile, s);
  if (!sourceBody) return sourceBody.error();
  EntryData expected(sourceFile, sourceBody.value(), s.compressedSize, s.method == 8, false);
  EntryData actual(rewriteFile, body, r.compressedSize, r.method == 8, true);
  std::string_view want, got;
  std::uint64_t offset = 0;
  for (;;) {
    if (want.empty()) {
      Result<std::string_view> more = expected.next();
      if (!more) return more.error();
      want = more.value();
    }
    if (got.empty()) {
      Result<std::string_view> more = actual.next();
      if (!more) return std::optional<std::uint64_t>(offset);
      got = more.value();
    }
    if (want.empty() || got.empty()) {
      if (want.empty() && got.empty()) return std::optional<std::uint64_t>();
      return std::optional<std::uint64_t>(offset);
    }
    const std::size_t n = std::min(want.size(), got.size());
    const auto [a, b] =
        std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), want.begin());
    if (a != got.begin() + static_cast<std::ptrdiff_t>(n)) {
      return std::optional<std::uint64_t>(offset + static_cast<std::uint64_t>(a - got.begin()));
    }
    offset += n;
    want.remove_prefix(n);
    got.remove_prefix(n);
  }
}

// The records after the rewrite's central directory, which ends at
// directoryEnd after the entries' data ended at dataEnd: a Zip64 end
// record and its locator where the count, the directory's size or its
// offset needs them, then the end record without a comment, at the end of
// the file.
Difference compareEnd(const proof::Archive& a, std::uint64_t fileSize, std::uint64_t dataEnd) {
  const proof::EndRecords& end = a.end;
  const std::uint64_t count = a.records.size();
  const std::uint64_t dirSize = a.directoryEnd - dataEnd;
  if (end.dirOffset != dataEnd) return endDiffers(ProofField::kEndDirOffset);
  if (end.dirSize != dirSize) return endDiffers(ProofField::kEndDirSize);
  if (end.count != count) return endDiffers(ProofField::kEndCount);
  const bool zip64 = count >= proof::kAll16 || dirSize >= proof::kAll32 || dataEnd >= proof::kAll32;
  if (end.zip64 != zip64) return endDiffers(ProofField::kEndZip64);
  std::uint64_t endAt = a.directoryEnd;
  if (zip64) {
    std::string end64, locator;
    proof::putLe32(end64, proof::kEnd64Sig);
    proof::putLe64(end64, proof::kEnd64Size - 12);
    proof::putLe16(end64, 45);
    proof::putLe16(end64, 45);
    proof::putLe32(end64, 0);
    proof::putLe32(end64, 0);
    proof::putLe64(end64, count);
    proof::putLe64(end64, count);
    proof::putLe64(end64, dirSize);
    proof::putLe64(end64, dataEnd);
    proof::putLe32(locator, proof::kLocatorSig);
    proof::putLe32(locator, 0);
    proof::putLe64(locator, a.directoryEnd);
    proof::putLe32(locator, 1);
    if (end.end64At != a.directoryEnd || end.end64 != end64) return endDiffers(ProofField::kEndZip64);
    if (end.locatorAt != a.directoryEnd + proof::kEnd64Size || end.locator != locator)
      return endDiffers(ProofField::kEndLocator);
    endAt = end.locatorAt + proof::kLocatorSize;
  }
  if (end.at != endAt) return endDiffers(ProofField::kEndBefore);
  if (end.disk != 0 || end.directoryDisk != 0) return endDiffers(ProofField::kEndDisks);
  const std::uint64_t count16 = std::min<std::uint64_t>(count, proof::kAll16);
  if (end.entries != count16 || end.diskEntries != count16) return endDiffers(ProofField::kEndCount);
  if (end.directorySize != std::min<std::uint64_t>(dirSize, proof::kAll32) ||
      end.directoryOffset != std::min<std::uint64_t>(dataEnd, proof::kAll32)) {
    return endDiffers(ProofField::kEndDirSizeOrOffset);
  }
  if (end.commentLength != 0) return endDiffers(ProofField::kEndComment);
  if (end.at + proof::kEndSize != fileSize) return endDiffers(ProofField::kEndAfter);
  return std::nullopt;
}

// An error of the template's own reading, naming the template where the
// error does not (the reading's format errors name no file).
Error inTemplate(std::string_view original, const Error& error) {
  return error.about(nativePathText(original));
}

// The facts of the template's XML entries and, with a rewrite, the proof.
Result<ProofOutcome> prove(std::string_view original, const std::string* rewrite, MemoryBudget* budget,
                           ProofScope scope) {
  Result<ArchiveFile> sourceFile = ArchiveFile::open(original);
  if (!sourceFile) return inTemplate(original, sourceFile.error());
  Result<proof::Archive> source = proof::readArchive(sourceFile.value(), true);
  if (!source) return inTemplate(original, source.error());
  const std::vector<CentralRecord>& entries = source.value().records;

  std::uint64_t largest = 0;
  for (const CentralRecord& e : entries) {
    if (isXml(e.name)) largest = std::max(largest, std::min(e.uncompressedSize, kMaxEntrySize));
  }
  const MemoryBudget::Grant grant = budget != nullptr ? budget->take(largest) : MemoryBudget::Grant();

  ProofOutcome outcome;
  RewriteFacts& facts = outcome.facts;
  LentText lent;  // memory only: it comes empty
  std::string& text = lent.text();
  const auto readXml = [&](std::size_t index, const CentralRecord& e) -> Status {
    // A text of another reading, where it has the size and the CRC-32 this
    // reading finds in the template's directory.
    const bool taken =
        rewrite != nullptr && scope.texts != nullptr && scope.texts->read(index, e.name, text) &&
        text.size() == e.uncompressedSize &&
        static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                                           text.size())) == e.crc32;
    // Without a rewrite the template's text is all there is: verified as a
    // reader verifies it.
    if (!taken) {
      if (Status read = readTemplateText(sourceFile.value(), e, text, rewrite == nullptr); !read) return read;
    }
    RewriteFacts entryFacts;
    applyChain(text, e.name, entryFacts, scope.samples);
    if (entryFacts.totalReplaced() != 0) {
      facts.changedEntries.push_back(e.name);
      for (std::size_t k = 0; k < facts.replaced.size(); ++k) facts.replaced[k] += entryFacts.replaced[k];
      facts.samples.insert(facts.samples.end(), entryFacts.samples.begin(), entryFacts.samples.end());
    }
    if (scope.countLeftAlone) facts.leftAlone += referencesInAnyCase(text);
    return {};
  };

  if (rewrite == nullptr) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!isXml(entries[i].name)) continue;
      if (Status read = readXml(i, entries[i]); !read) return inTemplate(original, read.error());
    }
    return outcome;
  }

  Result<ArchiveFile> rewriteFile = ArchiveFile::open(*rewrite);
  if (!rewriteFile) {
    outcome.difference = unreadable(rewriteFile.error());
    return outcome;
  }
  Result<proof::Archive> written = proof::readArchive(rewriteFile.value(), false);
  if (!written) {
    outcome.difference = unreadable(written.error());
    return outcome;
  }
  const std::vector<CentralRecord>& got = written.value().records;
  // Where the next entry's local header must stand: each entry follows the
  // one before it without a gap, the first at the file's start.
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CentralRecord& s = entries[i];
    const bool xml = isXml(s.name);
    // The template's data first: the facts do not depend on the rewrite.
    if (xml) {
      if (Status read = readXml(i, s); !read) return inTemplate(original, read.error());
    } else if (!s.isFolder() && s.method != 0 && s.method != 8) {
      return inTemplate(original, proof::unsupportedMethod());
    }
    if (outcome.difference) continue;
    if (i >= got.size()) {
      outcome.difference =
          ProofDifference{.field = ProofField::kMissing, .entry = i + 1, .entryName = s.name};
      continue;
    }
    const CentralRecord& r = got[i];
    const Expected e = expectedOf(s);
    if (Difference differs = compareCentral(i, s, e, r, offset)) {
      outcome.difference = std::move(differs);
      continue;
    }
    std::uint64_t body = 0;
    Result<Difference> local = compareLocal(rewriteFile.value(), i, s, e, offset, body);
    if (!local || local.value()) {
      // A read error of the rewrite stays a read error: the rewrite cannot be
      // read back, which is not a header that differs.
      outcome.difference = local ? std::move(local).value() : unreadable(local.error());
      continue;
    }
    if (e.folder) {
      offset = body;  // no data, no data descriptor
      continue;
    }

    // The rewrite's data, inflated here. An XML entry's bytes must be the
    // template's text after the chain; every other entry's must have the
    // template's CRC-32 and size (which Apply Fix's rewrite read its data
    // against).
    Result<DataCheck> check = checkData(rewriteFile.value(), body, r, xml ? &text : nullptr);
    if (!check) {
      outcome.difference = ProofDifference{
          .field = ProofField::kData, .entry = i + 1, .entryName = s.name, .error = check.error()};
      continue;
    }
    if (check.value().differsAt) {
      outcome.difference = contentDiffers(i, s, *check.value().differsAt);
      continue;
    }
    const bool sameData = check.value().crc == r.crc32 && check.value().size == r.uncompressedSize &&
                          (xml || (r.crc32 == s.crc32 && r.uncompressedSize == s.uncompressedSize));
    // The template's data is inflated too where they differ, to name the
    // first byte that does, and where every byte is to be compared.
    if (!xml && (!sameData || scope.everyByte)) {
      Result<std::optional<std::uint64_t>> at =
          firstDifference(sourceFile.value(), s, rewriteFile.value(), body, r);
      if (!at) return inTemplate(original, at.error());
      if (at.value()) {
        outcome.difference = contentDiffers(i, s, *at.value());
        continue;
      }
    }
    if (!sameData) {
      outcome.difference = entryField(i, s, ProofField::kSizes);
      continue;
    }
    std::uint64_t descriptorSize = 0;
    Result<Difference> descriptor =
        compareDescriptor(rewriteFile.value(), i, s, r, body + r.compressedSize, descriptorSize);
    if (!descriptor) {
      outcome.difference = entryField(i, s, ProofField::kDescriptor);
    } else if (descriptor.value()) {
      outcome.difference = std::move(descriptor).value();
    }
    offset = body + r.compressedSize + descriptorSize;
  }
  if (!outcome.difference && got.size() > entries.size()) {
    outcome.difference = ProofDifference{
        .field = ProofField::kAdded, .entry = entries.size() + 1, .entryName = got[entries.size()].name};
  }
  if (!outcome.difference)
    outcome.difference = compareEnd(written.value(), rewriteFile.value().size(), offset);
  return outcome;
}

// The word of a field of an entry's records, or of the end records.
Kind fieldWord(ProofField field) {
  switch (field) {
    case ProofField::kName:
      return Kind::proofName;
    case ProofField::kLocalName:
      return Kind::proofLocalName;
    case ProofField::kLocalHeader:
      return Kind::proofLocalHeader;
    case ProofField::kMethod:
      return Kind::proofMethod;
    case ProofField::kFlags:
      return Kind::proofFlags;
    case ProofField::kComment:
      return Kind::proofComment;
    case ProofField::kAttributes:
      return Kind::proofAttributes;
    case ProofField::kVersion:
      return Kind::proofVersion;
    case ProofField::kTime:
      return Kind::proofTime;
    case ProofField::kExtra:
      return Kind::proofExtra;
    case ProofField::kSizes:
      return Kind::proofSizes;
    case ProofField::kDescriptor:
      return Kind::proofDescriptor;
    case ProofField::kEndDirOffset:
      return Kind::proofEnd_dirOffset;
    case ProofField::kEndDirSize:
      return Kind::proofEnd_dirSize;
    case ProofField::kEndCount:
      return Kind::proofEnd_count;
    case ProofField::kEndZip64:
      return Kind::proofEnd_zip64;
    case ProofField::kEndLocator:
      return Kind::proofEnd_locator;
    case ProofField::kEndBefore:
      return Kind::proofEnd_before;
    case ProofField::kEndDisks:
      return Kind::proofEnd_disks;
    case ProofField::kEndDirSizeOrOffset:
      return Kind::proofEnd_dirSizeOrOffset;
    case ProofField::kEndComment:
      return Kind::proofEnd_comment;
    case ProofField::kEndAfter:
      return Kind::proofEnd_after;
    case ProofField::kContent:
    case ProofField::kMissing:
    case ProofField::kAdded:
    case ProofField::kData:
    case ProofField::kUnreadable:
      break;
  }
  return Kind::kNone;
}

}  // namespace

Message said(const ProofDifference& d) {
  const Error none;
  const Error& error = d.error ? *d.error : none;
  switch (d.field) {
    case ProofField::kContent:
      return Message(Kind::proofContent, {d.entry, d.entryName, d.offset});
    case ProofField::kMissing:
      return Message(Kind::proofMissing, {d.entry, d.entryName});
    case ProofField::kAdded:
      return Message(Kind::proofAdded, {d.entry, d.entryName});
    case ProofField::kData:
      return Message(Kind::proofData, {d.entry, d.entryName, error});
    case ProofField::kUnreadable:
      return Message(Kind::proofUnreadable, {error});
    case ProofField::kEndDirOffset:
    case ProofField::kEndDirSize:
    case ProofField::kEndCount:
    case ProofField::kEndZip64:
    case ProofField::kEndLocator:
    case ProofField::kEndBefore:
    case ProofField::kEndDisks:
    case ProofField::kEndDirSizeOrOffset:
    case ProofField::kEndComment:
    case ProofField::kEndAfter:
      return Message(Kind::proofEnd, {fieldWord(d.field)});
    default:
      break;
  }
  return Message(Kind::proofField, {d.entry, d.entryName, fieldWord(d.field)});
}

Result<ProofOutcome> proveRewrite(std::string_view original, std::string_view rewrite, MemoryBudget* budget,
                                  ProofScope scope) {
  const std::string path(rewrite);
  return prove(original, &path, budget, scope);
}

Result<RewriteFacts> rewriteFacts(std::string_view original, MemoryBudget* budget) {
  Result<ProofOutcome> outcome = prove(original, nullptr, budget, {});
  if (!outcome) return outcome.error();
  return std::move(outcome).value().facts;
}

}  // namespace fm::engine
