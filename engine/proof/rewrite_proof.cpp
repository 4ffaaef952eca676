#include "engine/proof/rewrite_proof.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/chain/fonts.h"
#include "engine/work/parallel.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/utf.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"
#include "zip/zip_time.h"

namespace fm::engine {

namespace {

using zip::get16;
using zip::get32;
using zip::get64;

constexpr std::size_t kChunk = 64 * 1024;
// The text kept on each side of a sample, in bytes (cut back to whole UTF-8
// characters).
constexpr std::size_t kContextBytes = 32;

// A difference: the text of the catalogue that names it.
using Difference = std::optional<std::string>;

std::string entryField(std::size_t index, const zip::Entry& entry, std::string_view fieldKey) {
  return i18n::fill(i18n::tr("proofField"),
                    {static_cast<long long>(index + 1), entry.name, std::string(i18n::tr(fieldKey))});
}

Result<bool> readExact(zip::Source& source, std::uint64_t offset, std::span<char> buffer) {
  if (offset > source.size() || buffer.size() > source.size() - offset) return false;
  Result<std::size_t> n = source.readAt(offset, buffer);
  if (!n) return n.error();
  return n.value() == buffer.size();
}

// The uncompressed data of one entry, piece by piece, read and inflated here
// and not by the archive reader: the proof must not share a fault with the
// code whose output it checks.
class DataStream {
 public:
  DataStream(zip::Source& source, std::uint64_t offset, std::uint64_t compressedSize, std::uint16_t method)
      : source_(source),
        offset_(offset),
        region_(compressedSize),
        deflated_(method == zip::kDeflate),
        input_(new char[kChunk]),
        output_(new char[kChunk]) {
    if (deflated_) ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~DataStream() {
    if (deflated_ && ready_) inflateEnd(&z_);
  }
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  // The next piece, empty at the end of the data. A Deflate stream that ends
  // before or after its compressed size is an error.
  Result<std::string_view> next() {
    if (done_) return std::string_view();
    if (!deflated_) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, region_ - consumed_));
      if (want == 0) {
        done_ = true;
        return std::string_view();
      }
      Result<bool> got = readExact(source_, offset_ + consumed_, std::span<char>(output_.get(), want));
      if (!got) return got.error();
      if (!got.value()) return zip::zipError(zip::ZipError::kUnexpectedEof);
      consumed_ += want;
      return std::string_view(output_.get(), want);
    }
    if (!ready_) return Error("zlib: cannot start inflating");
    for (;;) {
      if (z_.avail_in == 0 && consumed_ < region_) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, region_ - consumed_));
        Result<bool> got = readExact(source_, offset_ + consumed_, std::span<char>(input_.get(), want));
        if (!got) return got.error();
        if (!got.value()) return zip::zipError(zip::ZipError::kUnexpectedEof);
        consumed_ += want;
        z_.next_in = reinterpret_cast<Bytef*>(input_.get());
        z_.avail_in = static_cast<uInt>(want);
      }
      z_.next_out = reinterpret_cast<Bytef*>(output_.get());
      z_.avail_out = static_cast<uInt>(kChunk);
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const std::size_t produced = kChunk - z_.avail_out;
      if (rc == Z_STREAM_END) {
        done_ = true;
        // The stream must end exactly where its compressed size says.
        if (z_.avail_in != 0 || consumed_ != region_) return zip::zipError(zip::ZipError::kFormat);
        return std::string_view(output_.get(), produced);
      }
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return zip::flateError(z_.total_in);
      if (rc == Z_MEM_ERROR) return Error("zlib: out of memory");
      if (produced != 0) return std::string_view(output_.get(), produced);
      if (z_.avail_in == 0 && consumed_ == region_) return zip::zipError(zip::ZipError::kUnexpectedEof);
    }
  }

 private:
  zip::Source& source_;
  std::uint64_t offset_, region_;
  bool deflated_;
  bool ready_ = false;
  bool done_ = false;
  std::uint64_t consumed_ = 0;
  z_stream z_{};
  // Not zero-filled: an entry's stream is made for a few bytes as often as
  // for many.
  std::unique_ptr<char[]> input_, output_;
};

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

// The replacement chain, the proof's own: each spelling in turn replaced by
// "Arial" everywhere, left to right without overlap, in the text itself (a
// replacement only ever shortens it). Counts each spelling's replacements
// into facts and keeps the first few samples of the entry.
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
      const auto next = std::lower_bound(replaced.begin(), replaced.end(), at,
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
    facts.samples.push_back({entryName, hit.offset,
                             wholeCharacters(text.substr(from0, hit.offset - from0), true), std::string(spelling),
                             wholeCharacters(text.substr(hit.offset + spelling.size(), kContextBytes), false)});
  }
}

void applyChain(std::string& text, const std::string& entryName, RewriteFacts& facts, bool samples) {
  constexpr std::string_view kArial = "Arial";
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

// The extended-timestamp field the rewrite appends to an entry's extra data.
std::string timestampField(std::int64_t unixSeconds) {
  std::string field;
  zip::put16(field, zip::kExtendedTimeExtraId);
  zip::put16(field, 5);
  field += '\x01';
  zip::put32(field, static_cast<std::uint64_t>(unixSeconds) & 0xFFFFFFFFu);
  return field;
}

// Whether central extra data is the expected one, after a Zip64 field of the
// writer's own that may come first.
bool centralExtraMatches(std::string_view actual, std::string_view expected) {
  if (actual == expected) return true;
  if (actual.size() < 4 || get16(actual.data()) != zip::kZip64ExtraId) return false;
  const std::size_t length = get16(actual.data() + 2);
  if (length != 8 && length != 16 && length != 24) return false;
  return actual.size() >= 4 + length && actual.substr(4 + length) == expected;
}

struct ArchiveFile {
  Result<zip::FileSource> file = Error("");
  std::optional<zip::Reader> reader;
};

// The header fields the rewrite gives entry i of the template, against the
// rewrite's central record: the first that differs.
Difference compareCentral(std::size_t i, const zip::Entry& s, const zip::Entry& r, std::string& localExtra) {
  if (r.name != s.name) return entryField(i, s, "proofName");
  const bool dir = s.isDir();
  if (r.method != (dir ? zip::kStore : s.method)) return entryField(i, s, "proofMethod");
  std::uint16_t flags = static_cast<std::uint16_t>(dir ? (s.flags & ~zip::kFlagDataDescriptor)
                                                       : (s.flags | zip::kFlagDataDescriptor));
  if (!isValidUtf8(s.name) || !isValidUtf8(s.comment))
    flags = static_cast<std::uint16_t>(flags & ~zip::kFlagUtf8);
  if (r.flags != flags) return entryField(i, s, "proofFlags");
  if (r.comment != s.comment) return entryField(i, s, "proofComment");
  if (r.externalAttrs != s.externalAttrs || r.internalAttrs != 0) return entryField(i, s, "proofAttributes");
  if (r.versionMadeBy != ((s.versionMadeBy & 0xFF00) | zip::kVersion20) ||
      (r.versionNeeded != zip::kVersion20 && r.versionNeeded != zip::kVersion45)) {
    return entryField(i, s, "proofVersion");
  }
  const zip::CarriedTime time = zip::carriedTime(s.dosDate, s.dosTime, s.extra);
  const zip::DosDateTime dos = zip::toDos(time);
  if (r.dosDate != dos.date || r.dosTime != dos.time) return entryField(i, s, "proofTime");
  localExtra = s.extra + timestampField(time.unixSeconds);
  if (!centralExtraMatches(r.extra, localExtra)) return entryField(i, s, "proofExtra");
  if (dir && (r.uncompressedSize != 0 || r.compressedSize != 0)) return entryField(i, s, "proofSizes");
  return std::nullopt;
}

// The rewrite's local header of entry i against its central record; gives
// the offset of the entry's data.
Result<Difference> compareLocal(zip::Source& source, std::size_t i, const zip::Entry& s, const zip::Entry& r,
                                const std::string& localExtra, std::uint64_t& body) {
  char header[zip::kLocalHeaderSize];
  Result<bool> got = readExact(source, r.localOffset, header);
  if (!got) return got.error();
  const Difference local = entryField(i, s, "proofLocalHeader");
  if (!got.value() || get32(header) != zip::kLocalHeaderSig) return local;
  const std::size_t nameLength = get16(header + zip::local::kNameLength);
  const std::size_t extraLength = get16(header + zip::local::kExtraLength);
  std::string names(nameLength + extraLength, '\0');
  got = readExact(source, r.localOffset + zip::kLocalHeaderSize, names);
  if (!got) return got.error();
  if (!got.value()) return local;
  if (std::string_view(names).substr(0, nameLength) != r.name)
    return Difference(entryField(i, s, "proofLocalName"));
  if (get16(header + zip::local::kVersionNeeded) != zip::kVersion20 ||
      get16(header + zip::local::kFlags) != r.flags || get16(header + zip::local::kMethod) != r.method ||
      get16(header + zip::local::kTime) != r.dosTime || get16(header + zip::local::kDate) != r.dosDate ||
      get32(header + zip::local::kCrc) != 0 || get32(header + zip::local::kCompressedSize) != 0 ||
      get32(header + zip::local::kUncompressedSize) != 0 ||
      std::string_view(names).substr(nameLength) != localExtra) {
    return local;
  }
  body = r.localOffset + zip::kLocalHeaderSize + nameLength + extraLength;
  return Difference();
}

// The data descriptor after a file entry's data: its signature, CRC-32 and
// sizes (8 bytes each where the sizes need them) must be the central ones.
Result<Difference> compareDescriptor(zip::Source& source, std::size_t i, const zip::Entry& s,
                                     const zip::Entry& r, std::uint64_t at) {
  const bool big = r.compressedSize >= zip::kMax32 || r.uncompressedSize >= zip::kMax32;
  char d[24];
  const std::size_t size = big ? 24 : 16;
  Result<bool> got = readExact(source, at, std::span<char>(d, size));
  if (!got) return got.error();
  const bool same = got.value() && get32(d) == zip::kDataDescriptorSig && get32(d + 4) == r.crc32 &&
                    (big ? get64(d + 8) == r.compressedSize && get64(d + 16) == r.uncompressedSize
                         : get32(d + 8) == r.compressedSize && get32(d + 12) == r.uncompressedSize);
  if (!same) return Difference(entryField(i, s, "proofDescriptor"));
  return Difference();
}

// The offset of an entry's data, after its local header.
Result<std::uint64_t> dataOffset(zip::Source& file, const zip::Entry& e) {
  char header[zip::kLocalHeaderSize];
  Result<bool> head = readExact(file, e.localOffset, header);
  if (!head) return head.error();
  if (!head.value() || get32(header) != zip::kLocalHeaderSig) return zip::zipError(zip::ZipError::kFormat);
  return e.localOffset + zip::kLocalHeaderSize + get16(header + zip::local::kNameLength) +
         get16(header + zip::local::kExtraLength);
}

// An entry's uncompressed bytes into text, as many as its size declares.
Status readText(zip::Source& file, const zip::Entry& e, std::string& text) {
  text.clear();
  if (e.isDir()) return {};
  if (e.method != zip::kStore && e.method != zip::kDeflate) return zip::zipError(zip::ZipError::kAlgorithm);
  Result<std::uint64_t> body = dataOffset(file, e);
  if (!body) return body.error();
  text.reserve(static_cast<std::size_t>(std::min(e.uncompressedSize, zip::kMaxEntrySize)));
  DataStream stream(file, body.value(), e.compressedSize, e.method);
  for (;;) {
    Result<std::string_view> piece = stream.next();
    if (!piece) return piece.error();
    if (piece.value().empty()) break;
    if (piece.value().size() > e.uncompressedSize - text.size()) return zip::zipError(zip::ZipError::kFormat);
    text.append(piece.value());
  }
  if (text.size() != e.uncompressedSize) return zip::zipError(zip::ZipError::kUnexpectedEof);
  return {};
}

std::string contentDiffers(std::size_t i, const zip::Entry& s, std::uint64_t offset) {
  return i18n::fill(i18n::tr("proofContent"),
                    {static_cast<long long>(i + 1), s.name, static_cast<long long>(offset)});
}

// What the rewrite's data of one entry holds: its CRC-32 and size, and,
// against an expected text, the offset of the first byte that differs.
struct DataCheck {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> differsAt;
};

Result<DataCheck> checkData(zip::Source& file, std::uint64_t body, const zip::Entry& r,
                            const std::string* expected) {
  DataStream stream(file, body, r.compressedSize, r.method);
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
Result<std::optional<std::uint64_t>> firstDifference(zip::Source& sourceFile, const zip::Entry& s,
                                                     zip::Source& rewriteFile, std::uint64_t body,
                                                     const zip::Entry& r) {
  Result<std::uint64_t> sourceBody = dataOffset(sourceFile, s);
  if (!sourceBody) return sourceBody.error();
  DataStream expected(sourceFile, sourceBody.value(), s.compressedSize, s.method);
  DataStream actual(rewriteFile, body, r.compressedSize, r.method);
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

// An error of the template's own reading, naming the template where the
// error does not (the archive reader's errors name no file).
Error inTemplate(std::string_view original, const Error& error) {
  const std::string shown = nativePathText(original);
  if (error.message().find(shown) != std::string::npos) return error;
  return error.withMessage(shown + ": " + error.message());
}

// The facts of the template's XML entries and, with a rewrite, the proof.
Result<ProofOutcome> prove(std::string_view original, const std::string* rewrite, MemoryBudget* budget,
                           ProofScope scope) {
  Result<zip::FileSource> sourceFile = zip::FileSource::open(original);
  if (!sourceFile) return inTemplate(original, sourceFile.error());
  Result<zip::Reader> source = zip::Reader::open(sourceFile.value());
  if (!source) return inTemplate(original, source.error());
  const std::vector<zip::Entry>& entries = source.value().entries();

  std::uint64_t largest = 0;
  for (const zip::Entry& e : entries) {
    if (isXmlEntry(e.name)) largest = std::max(largest, std::min(e.uncompressedSize, zip::kMaxEntrySize));
  }
  const MemoryBudget::Grant grant = budget != nullptr ? budget->take(largest) : MemoryBudget::Grant();

  ProofOutcome outcome;
  RewriteFacts& facts = outcome.facts;
  std::string text;
  const auto readXml = [&](const zip::Entry& e) -> Status {
    // Without a rewrite the template's text is all there is: read and
    // verified by the archive reader. With one, inflated here: a text that
    // is not the template's makes the rewrite differ from it anyway.
    if (rewrite == nullptr) {
      if (Status read = source.value().readInto(e, text); !read) return read;
    } else if (Status read = readText(sourceFile.value(), e, text); !read) {
      return read;
    }
    RewriteFacts entryFacts;
    applyChain(text, e.name, entryFacts, scope.samples);
    if (entryFacts.totalReplaced() != 0) {
      facts.changedEntries.push_back(e.name);
      for (std::size_t k = 0; k < facts.replaced.size(); ++k) facts.replaced[k] += entryFacts.replaced[k];
      facts.samples.insert(facts.samples.end(), entryFacts.samples.begin(), entryFacts.samples.end());
    }
    if (scope.countLeftAlone) facts.leftAlone += referenceCount(text);
    return {};
  };

  if (rewrite == nullptr) {
    for (const zip::Entry& e : entries) {
      if (!isXmlEntry(e.name)) continue;
      if (Status read = readXml(e); !read) return inTemplate(original, read.error());
    }
    return outcome;
  }

  Result<zip::FileSource> rewriteFile = zip::FileSource::open(*rewrite);
  if (!rewriteFile) {
    outcome.difference = i18n::fill(i18n::tr("proofUnreadable"), {rewriteFile.error()});
    return outcome;
  }
  Result<zip::Reader> written = zip::Reader::open(rewriteFile.value());
  if (!written) {
    outcome.difference = i18n::fill(i18n::tr("proofUnreadable"), {written.error()});
    return outcome;
  }
  const std::vector<zip::Entry>& got = written.value().entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zip::Entry& s = entries[i];
    const bool xml = isXmlEntry(s.name);
    // The template's data first: the facts do not depend on the rewrite.
    if (xml) {
      if (Status read = readXml(s); !read) return inTemplate(original, read.error());
    }
    if (outcome.difference) continue;
    if (i >= got.size()) {
      outcome.difference = i18n::fill(i18n::tr("proofMissing"), {static_cast<long long>(i + 1), s.name});
      continue;
    }
    const zip::Entry& r = got[i];
    std::string localExtra;
    if (Difference differs = compareCentral(i, s, r, localExtra)) {
      outcome.difference = std::move(differs);
      continue;
    }
    std::uint64_t body = 0;
    Result<Difference> local = compareLocal(rewriteFile.value(), i, s, r, localExtra, body);
    if (!local || local.value()) {
      // A read error of the rewrite stays a read error: the rewrite cannot be
      // read back, which is not a header that differs.
      outcome.difference = local ? std::move(local).value()
                                 : i18n::fill(i18n::tr("proofUnreadable"), {local.error()});
      continue;
    }
    if (s.isDir()) continue;

    // The rewrite's data, inflated here. An XML entry's bytes must be the
    // template's text after the chain; every other entry's must have the
    // template's CRC-32 and size (which Apply Fix's rewrite read its data
    // against).
    Result<DataCheck> check = checkData(rewriteFile.value(), body, r, xml ? &text : nullptr);
    if (!check) {
      outcome.difference =
          i18n::fill(i18n::tr("proofData"), {static_cast<long long>(i + 1), s.name, check.error()});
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
      if (!at) return at.error();
      if (at.value()) {
        outcome.difference = contentDiffers(i, s, *at.value());
        continue;
      }
    }
    if (!sameData) {
      outcome.difference = entryField(i, s, "proofSizes");
      continue;
    }
    Result<Difference> descriptor = compareDescriptor(rewriteFile.value(), i, s, r, body + r.compressedSize);
    if (!descriptor) {
      outcome.difference = entryField(i, s, "proofDescriptor");
    } else if (descriptor.value()) {
      outcome.difference = std::move(descriptor).value();
    }
  }
  if (!outcome.difference && got.size() > entries.size()) {
    outcome.difference = i18n::fill(i18n::tr("proofAdded"),
                                    {static_cast<long long>(entries.size() + 1), got[entries.size()].name});
  }
  return outcome;
}

}  // namespace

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
