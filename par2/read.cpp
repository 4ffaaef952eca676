/*
 * Reads PAR 2.0 recovery files back, checks a folder's files against them and rebuilds the damaged
 * ones in memory. readRecoverySet gathers whole packets by set ID, picks one set and turns it into
 * a RecoverySet that keeps only the places of the recovery slices. checkSet compares the files
 * with that set, and rebuildFiles needs both results, made from the same folder and set. Slices
 * are numbered through all files in the main packet's order, and this number ties the three
 * together. recordedFile stands apart: it looks up a single description without building a set.
 */
#include <algorithm>
#include <map>

#include "par2/gf16.h"
#include "par2/par2_format.h"
#include "par2/recovery.h"
#include "par2/recovery_internal.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::par2 {

namespace {

// The largest recovery file read: larger ones count as damaged.
constexpr std::size_t kMaxParFileBytes = 256u << 20;
// Bounds the good slices rebuildFiles holds at once, except that one slice is held even if it is
// larger.
constexpr std::size_t kInputBatchBytes = 1u << 20;

// Compares ASCII letters without case, so "A.PAR2" counts too.
bool endsWithPar2(std::string_view name) {
  if (name.size() < 5) return false;
  std::string tail(name.substr(name.size() - 5));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".par2";
}

// The names come out of packets and are joined to the folder, so "..", "a/b" or "C:x" could lead
// outside it.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string typeOf(std::string_view packet) { return std::string(packet.substr(kTypeAt, 16)); }

// The 16 raw bytes of the digest, the same form as the IDs cut directly from packet bodies, so
// that the map lookups match.
std::string keyOf(const Md5Digest& d) { return std::string(digestBytes(d)); }

// The packets of one recovery set seen so far.
struct Gathered {
  // Empty until a main packet is seen; a set without one cannot be chosen.
  std::optional<std::string> mainBody;
  std::map<std::string, SetFile> descriptions;            // by file ID
  std::map<std::string, std::vector<SliceCheck>> checks;  // by file ID
  // By exponent; holds places, not slices, so the slice data need not stay in memory.
  std::map<std::uint32_t, RecoveryPlace> recovery;
  // Counts every whole packet, also repeated ones and types that are not kept; it decides between
  // several sets.
  std::size_t packets = 0;
};

// Whether a packet of bytes at pos is whole and its MD5 right; gives its length.
std::optional<std::size_t> wholePacketAt(std::string_view data, std::size_t pos) {
  // pos must not exceed data.size(), or the subtraction wraps around. The length is compared with
  // the bytes left before it is used, so a damaged length field cannot reach past the data.
  if (data.size() - pos < kHeaderSize) return std::nullopt;
  const std::uint64_t length = getLe(data, pos + kLengthAt, 8);
  if (length < kHeaderSize || length % 4 != 0 || length > data.size() - pos) return std::nullopt;
  Md5 md5;
  // The MD5 covers everything from the set ID to the packet's end, so it vouches for the set ID,
  // type and body. The magic is not checked here; the scanning callers find it first.
  md5.update(data.substr(pos + kSetIdAt, static_cast<std::size_t>(length) - kSetIdAt));
  Result<Md5Digest> digest = md5.finish();
  if (!digest || digest.value() != digestAt(data, pos + kPacketMd5At)) return std::nullopt;
  return static_cast<std::size_t>(length);
}

// Files one packet under its set. The packet must have passed wholePacketAt, since the header is
// cut off without a check. Packets of other types or with too short a body are only counted.
void take(std::map<std::string, Gathered>& sets, std::string_view packet, const std::string& path,
          std::uint64_t offset) {
  Gathered& g = sets[std::string(packet.substr(kSetIdAt, 16))];
  ++g.packets;
  const std::string type = typeOf(packet);
  const std::string_view body = packet.substr(kHeaderSize);
  if (type == kTypeMain && body.size() >= kMainFixed) {
    // A later main packet replaces an earlier one, whereas the emplace calls below keep the first
    // entry for a key.
    g.mainBody = std::string(body);
  } else if (type == kTypeFileDesc && body.size() >= kFileDescFixed) {
    SetFile f;
    f.id = digestAt(body, 0);
    f.md5 = digestAt(body, 16);
    f.md5First = digestAt(body, 32);
    f.length = getLe(body, 48, 8);
    std::string name(body.substr(kFileDescFixed));
    while (!name.empty() && name.back() == '\0') name.pop_back();
    f.name = std::move(name);
    // The key is made before the map moves from f: std::move is only a cast, so f.id is still
    // intact when keyOf reads it.
    g.descriptions.emplace(keyOf(f.id), std::move(f));
  } else if (type == kTypeSliceChecksums && body.size() >= 16 && (body.size() - 16) % kSliceCheckSize == 0) {
    // After the 16-byte file ID come entries of a 16-byte MD5 and a 4-byte CRC-32, in slice order.
    std::vector<SliceCheck> slices;
    for (std::size_t at = 16; at < body.size(); at += kSliceCheckSize) {
      slices.push_back({digestAt(body, at), static_cast<std::uint32_t>(getLe(body, at + 16, 4))});
    }
    g.checks.emplace(std::string(body.substr(0, 16)), std::move(slices));
  } else if (type == kTypeRecoverySlice && body.size() >= kRecoveryFixed) {
    g.recovery.emplace(static_cast<std::uint32_t>(getLe(body, 0, 4)), RecoveryPlace{path, offset});
  }
}

// Reads a recovery slice packet back, checked again: the disk may have
// changed it since the set was read.
Result<std::string> recoverySliceAt(const RecoveryPlace& place, std::uint32_t exponent,
                                    std::uint64_t sliceSize) {
  const std::size_t length = kHeaderSize + kRecoveryFixed + static_cast<std::size_t>(sliceSize);
  Result<File> opened = openRead(place.path);
  if (!opened) return opened.error();
  std::string packet(length, '\0');
  Result<std::size_t> n = opened.value().readAt(place.offset, packet);
  if (!n) return n.error();
  // The exponent is compared as well, because a whole packet for another exponent would put wrong
  // numbers into the equations.
  if (n.value() != length || !wholePacketAt(packet, 0) || getLe(packet, kHeaderSize, 4) != exponent) {
    return Error::detail("par2: a recovery slice changed since it was read: " + place.path);
  }
  return packet.substr(kHeaderSize + kRecoveryFixed);
}

// The *.par2 files of the folder in name order.
Result<std::vector<std::string>> parFilesIn(std::string_view folder) {
  Result<std::vector<DirEntry>> entries = listDir(folder);
  if (!entries) return entries.error();
  std::vector<std::string> names;
  for (const DirEntry& e : entries.value())
    if (!e.isDir && endsWithPar2(e.name)) names.push_back(e.name);
  // The sorted order decides which of several equal descriptions or recovery slices is kept,
  // whatever order the listing gives.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::size_t RecoverySet::inputSlices() const {
  std::size_t n = 0;
  for (const SetFile& f : files) n += f.slices.size();
  return n;
}

bool SetCheck::intact() const {
  return std::all_of(files.begin(), files.end(),
                     [](const FileCheck& f) { return f.state == FileState::kIntact; });
}

// Scans packets of any set and stops at the first description with this name. A folder that cannot
// be listed gives no value, and a recovery file that cannot be read is skipped.
std::optional<Recorded> recordedFile(std::string_view folder, std::string_view name) {
  Result<std::vector<std::string>> names = parFilesIn(folder);
  if (!names) return std::nullopt;
  for (const std::string& file : names.value()) {
    Result<std::string> read = readWholeFile(joinPath(folder, file), kMaxParFileBytes);
    if (!read) continue;
    const std::string_view data = read.value();
    for (std::size_t pos = data.find(kMagic); pos != std::string_view::npos;) {
      const std::optional<std::size_t> length = wholePacketAt(data, pos);
      if (!length) {
        // After a damaged packet the search moves by one byte only, as its length cannot be relied
        // on and a whole packet may start inside it.
        pos = data.find(kMagic, pos + 1);
        continue;
      }
      const std::string_view packet = data.substr(pos, *length);
      const std::string_view body = packet.substr(kHeaderSize);
      if (typeOf(packet) == kTypeFileDesc && body.size() >= kFileDescFixed) {
        std::string recorded(body.substr(kFileDescFixed));
        while (!recorded.empty() && recorded.back() == '\0') recorded.pop_back();
        if (recorded == name) return Recorded{getLe(body, 48, 8), digestAt(body, 16)};
      }
      pos = data.find(kMagic, pos + *length);
    }
  }
  return std::nullopt;
}

// Works in three steps: scan all recovery files into Gathered sets, choose one, then check its
// main packet and build the file list. Damage in a recovery file is only noted, but a gap in the
// chosen set's descriptions or checksums ends in an error.
Result<std::optional<RecoverySet>> readRecoverySet(std::string_view folder) {
  Result<std::vector<std::string>> listed = parFilesIn(folder);
  if (!listed) return listed.error();
  const std::vector<std::string>& names = listed.value();
  if (names.empty()) return std::optional<RecoverySet>();
  std::map<std::string, Gathered> sets;
  std::vector<std::string> damaged;
  for (const std::string& name : names) {
    const std::string path = joinPath(folder, name);
    Result<std::string> read = readWholeFile(path, kMaxParFileBytes);
    if (!read) {
      damaged.push_back(name);
      continue;
    }
    const std::string_view data = read.value();
    // Bytes lying in whole packets. The scan jumps past each packet, so none is counted twice:
    // packets of 400 and 500 bytes in a 1000-byte file cover 900, and the file is listed as
    // damaged.
    std::size_t covered = 0;
    std::size_t pos = data.find(kMagic);
    while (pos != std::string_view::npos) {
      if (const std::optional<std::size_t> length = wholePacketAt(data, pos)) {
        take(sets, data.substr(pos, *length), path, pos);
        covered += *length;
        pos = data.find(kMagic, pos + *length);
      } else {
        pos = data.find(kMagic, pos + 1);
      }
    }
    if (covered != data.size()) damaged.push_back(name);
  }
  // The set with a main packet; of several, the one with the most packets.
  const Gathered* chosen = nullptr;
  std::string chosenId;
  for (const auto& [id, g] : sets) {
    // With equal packet counts the first in set ID order stays, so the choice does not depend on
    // the file names.
    if (g.mainBody && (chosen == nullptr || g.packets > chosen->packets)) {
      chosen = &g;
      chosenId = id;
    }
  }
  if (chosen == nullptr) return Error::detail("par2: no main packet in the recovery files");
  RecoverySet set;
  std::copy(chosenId.begin(), chosenId.end(), reinterpret_cast<char*>(set.setId.data()));
  const std::string& main = *chosen->mainBody;
  set.sliceSize = getLe(main, 0, 8);
  const std::uint64_t count = getLe(main, 8, 4);
  // take has made sure that the body holds kMainFixed bytes, so the subtraction cannot wrap. The
  // bound on count keeps every ID below inside the body: with 48 bytes after the fixed part, count
  // may be at most 3.
  if (set.sliceSize == 0 || set.sliceSize % 4 != 0 || set.sliceSize > (256u << 20) ||
      count > (main.size() - kMainFixed) / 16) {
    return Error::detail("par2: the main packet is not valid");
  }
  std::size_t slices = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string id = main.substr(kMainFixed + 16 * static_cast<std::size_t>(i), 16);
    const auto desc = chosen->descriptions.find(id);
    const auto sums = chosen->checks.find(id);
    if (desc == chosen->descriptions.end() || sums == chosen->checks.end()) {
      return Error::detail("par2: a file of the recovery set has no description or no slice checksums");
    }
    SetFile f = desc->second;
    if (!plainName(f.name))
      return Error::detail("par2: a file of the recovery set is not named by a plain file name");
    f.slices = sums->second;
    // Rounded up: a length of 10 with slices of 4 needs (10 + 3) / 4 = 3 checksums. Later loops
    // rely on this to stay within f.length, and an empty file has no slices.
    if (f.slices.size() != (f.length + set.sliceSize - 1) / set.sliceSize) {
      return Error::detail("par2: the slice checksums of " + f.name + " do not fit its length");
    }
    // The running total gives each file its place in the set's numbering: files of 3 and 2 slices
    // start at 0 and 3. The constants for the rebuilding depend on it.
    f.firstSlice = slices;
    slices += f.slices.size();
    set.files.push_back(std::move(f));
  }
  if (slices > kMaxInputSlices) return Error::detail("par2: more than 32768 slices");
  // Only the header is read again here, to leave out slices that do not have the set's slice size.
  // A place that cannot be read just means one recovery slice fewer; recoverySliceAt checks the
  // whole packet when it is used.
  for (const auto& [exponent, place] : chosen->recovery) {
    Result<File> opened = openRead(place.path);
    if (!opened) continue;
    std::string header(kHeaderSize, '\0');
    Result<std::size_t> n = opened.value().readAt(place.offset, header);
    if (n && n.value() == kHeaderSize &&
        getLe(header, kLengthAt, 8) == kHeaderSize + kRecoveryFixed + set.sliceSize && exponent < 65535) {
      set.recovery.emplace(exponent, place);
    }
  }
  set.parFiles = names;
  set.damagedParFiles = damaged;
  return std::optional<RecoverySet>(std::move(set));
}

// Files may be checked on several threads: each call writes only its own FileCheck, and the bad
// slices are added up after forEach has returned.
SetCheck checkSet(std::string_view folder, const RecoverySet& set, const ForEach& forEach) {
  SetCheck check;
  check.files.resize(set.files.size());
  forEach(set.files.size(), [&](std::size_t i) {
    const SetFile& f = set.files[i];
    FileCheck& out = check.files[i];
    // All slices start as bad, so a missing file, or the rest of a file after a failed read,
    // counts in full toward badSlices.
    out.goodSlices.assign(f.slices.size(), false);
    Result<File> opened = openRead(joinPath(folder, f.name));
    Result<std::uint64_t> size =
        opened ? opened.value().size() : Result<std::uint64_t>(Error::detail("not open"));
    if (!opened || !size) {
      out.state = FileState::kMissing;
      return;
    }
    Md5 whole;
    std::string slice(static_cast<std::size_t>(set.sliceSize), '\0');
    std::uint64_t read = 0;
    bool failed = false;
    for (std::size_t s = 0; s < f.slices.size() && !failed; ++s) {
      Result<std::size_t> n = readFull(opened.value(), slice);
      if (!n) {
        failed = true;
        break;
      }
      // The file's recorded bytes in this slice: with length 10 and slices of 4 the third has 10 -
      // 8 = 2. The subtraction cannot wrap, since the earlier slices together hold fewer bytes
      // than the length.
      const std::uint64_t wanted = std::min<std::uint64_t>(set.sliceSize, f.length - read);
      whole.update(std::string_view(slice.data(),
                                    static_cast<std::size_t>(std::min<std::uint64_t>(wanted, n.value()))));
      read += n.value();
      // The buffer is used again for each slice, and the recorded checksums are those of slices
      // padded with zeros, so old bytes must go.
      std::fill(slice.begin() + static_cast<std::ptrdiff_t>(n.value()), slice.end(), '\0');
      // Bytes past the recorded length belong to no slice.
      if (n.value() > wanted)
        std::fill(slice.begin() + static_cast<std::ptrdiff_t>(wanted), slice.end(), '\0');
      Result<SliceCheck> sums = sliceCheckOf(slice);
      // Without the length test, a file cut off within a run of zeros would still match, because
      // the padding stands in for the lost bytes.
      out.goodSlices[s] = sums && n.value() >= wanted && sums.value().md5 == f.slices[s].md5 &&
                          sums.value().crc == f.slices[s].crc;
    }
    Result<Md5Digest> md5 = whole.finish();
    // The MD5 takes in no bytes past the recorded length, so only the size comparison notices a
    // file that has grown at its end.
    const bool same = !failed && size.value() == f.length && md5 && md5.value() == f.md5;
    out.state = same ? FileState::kIntact : FileState::kDamaged;
    if (same) std::fill(out.goodSlices.begin(), out.goodSlices.end(), true);
  });
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    if (check.files[i].state == FileState::kIntact) continue;
    check.badSlices += static_cast<std::size_t>(
        std::count(check.files[i].goodSlices.begin(), check.files[i].goodSlices.end(), false));
  }
  return check;
}

// Solves for the bad slices: each recovery slice is a sum of all input slices times known factors.
// Taking out the good slices leaves n equations in n unknowns, and the inverted matrix gives the
// missing slices. The results stay in memory; no file is changed.
Result<std::vector<RebuiltFile>> rebuildFiles(std::string_view folder, const RecoverySet& set,
                                              const SetCheck& check, const ForEach& forEach) {
  const std::size_t sliceSize = static_cast<std::size_t>(set.sliceSize);
  // In ascending order; the last loop takes the rebuilt slices in the same order.
  std::vector<std::size_t> missing;  // slice indices in the set's order
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    if (check.files[i].state == FileState::kIntact) continue;
    for (std::size_t s = 0; s < set.files[i].slices.size(); ++s) {
      if (!check.files[i].goodSlices[s]) missing.push_back(set.files[i].firstSlice + s);
    }
  }
  if (missing.size() > set.recovery.size()) {
    return Error::detail("par2: " + std::to_string(missing.size()) +
                         " slices are damaged and there are only " + std::to_string(set.recovery.size()) +
                         " recovery slices");
  }
  const std::size_t n = missing.size();
  std::vector<std::string> rebuilt(n, std::string(sliceSize, '\0'));
  // With no slice missing there is nothing to solve, but files can still need rebuilding: a
  // missing empty file, or one with extra bytes at its end.
  if (n > 0) {
    std::vector<std::uint16_t> constants;
    for (const std::size_t m : missing) constants.push_back(inputConstant(m));
    // The first exponents whose matrix can be inverted: the lowest n, else
    // the window moved up (the matrix is very rarely singular).
    std::vector<std::uint32_t> available;
    for (const auto& entry : set.recovery) available.push_back(entry.first);
    std::vector<std::uint32_t> exponents;
    std::optional<std::vector<std::uint16_t>> inverse;
    // With exponents 0 to 3 available and n = 2 the tries are {0,1}, {1,2} and {2,3}.
    for (std::size_t start = 0; start + n <= available.size() && !inverse; ++start) {
      exponents.assign(available.begin() + static_cast<std::ptrdiff_t>(start),
                       available.begin() + static_cast<std::ptrdiff_t>(start + n));
      inverse = invertRecoveryMatrix(constants, exponents);
    }
    if (!inverse) return Error::detail("par2: the recovery slices cannot solve for the damaged slices");
    std::vector<std::string> adjusted(n);
    for (std::size_t r = 0; r < n; ++r) {
      Result<std::string> data = recoverySliceAt(set.recovery.at(exponents[r]), exponents[r], set.sliceSize);
      if (!data) return data.error();
      adjusted[r] = std::move(data).value();
    }
    // Take every good slice's part out of the recovery slices, a batch of
    // slices at a time.
    const std::size_t batch = std::max<std::size_t>(1, kInputBatchBytes / sliceSize);
    std::string input(batch * sliceSize, '\0');
    // Set-wide numbers of the slices in input, slot by slot; held[j] lies at j * sliceSize.
    std::vector<std::size_t> held;
    const auto addBatch = [&]() {
      // Each call changes only adjusted[r] and reads input and held, so the calls can run at the
      // same time. In this field adding and subtracting are the same, so multiplyAdd also takes a
      // part out.
      forEach(n, [&](std::size_t r) {
        auto* out = reinterpret_cast<std::uint8_t*>(adjusted[r].data());
        for (std::size_t j = 0; j < held.size(); ++j) {
          multiplyAdd(gfPower(inputConstant(held[j]), exponents[r]),
                      reinterpret_cast<const std::uint8_t*>(input.data() + j * sliceSize), out, sliceSize);
        }
      });
      held.clear();
    };
    for (std::size_t i = 0; i < set.files.size(); ++i) {
      const SetFile& f = set.files[i];
      const std::vector<bool>& good = check.files[i].goodSlices;
      // Intact files take part too, as their slices are in the recovery sums. A file without a
      // good slice is not opened, since it may be missing.
      if (std::find(good.begin(), good.end(), true) == good.end()) continue;
      Result<File> opened = openRead(joinPath(folder, f.name));
      if (!opened) return opened.error();
      for (std::size_t s = 0; s < f.slices.size(); ++s) {
        if (!good[s]) continue;
        std::span<char> place(input.data() + held.size() * sliceSize, sliceSize);
        // A last slice shorter than the slice size counts with zeros after it, and the slot still
        // holds an earlier batch.
        std::fill(place.begin(), place.end(), '\0');
        const std::uint64_t at = static_cast<std::uint64_t>(s) * set.sliceSize;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(set.sliceSize, f.length - at));
        Result<std::size_t> got = opened.value().readAt(at, place.subspan(0, want));
        if (!got) return got.error();
        held.push_back(f.firstSlice + s);
        if (held.size() == batch) addBatch();
      }
    }
    // The last batch is usually not full, and its slices must be taken out before solving.
    if (!held.empty()) addBatch();
    forEach(n, [&](std::size_t m) {
      auto* out = reinterpret_cast<std::uint8_t*>(rebuilt[m].data());
      for (std::size_t r = 0; r < n; ++r) {
        // Row m of the inverse gives missing slice m: with n = 3, m = 1 and r = 2 the factor is at
        // index 5.
        multiplyAdd((*inverse)[m * n + r], reinterpret_cast<const std::uint8_t*>(adjusted[r].data()), out,
                    sliceSize);
      }
    });
  }
  std::vector<RebuiltFile> files;
  std::size_t next = 0;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    if (check.files[i].state == FileState::kIntact) continue;
    const SetFile& f = set.files[i];
    // Sized to the recorded length, so the last slice's padding and bytes past the end are left
    // out.
    RebuiltFile out{i, std::string(static_cast<std::size_t>(f.length), '\0')};
    Result<File> opened = openRead(joinPath(folder, f.name));
    for (std::size_t s = 0; s < f.slices.size(); ++s) {
      const std::uint64_t at = static_cast<std::uint64_t>(s) * set.sliceSize;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(set.sliceSize, f.length - at));
      char* place = out.bytes.data() + at;
      if (check.files[i].goodSlices[s]) {
        // A file that failed to open matters only here: a missing one has no good slices and is
        // made wholly from rebuilt ones.
        if (!opened) return opened.error();
        Result<std::size_t> got = opened.value().readAt(at, std::span<char>(place, want));
        if (!got) return got.error();
      } else {
        // next runs on across files and advances only for bad slices, which keeps it in step with
        // missing.
        std::copy_n(rebuilt[next++].data(), want, place);
      }
    }
    Md5 md5;
    md5.update(out.bytes);
    Result<Md5Digest> digest = md5.finish();
    if (!digest) return digest.error();
    // The files may have changed since checkSet, so the result counts only if its MD5 is the
    // recorded one. One mismatch ends the call without any file.
    if (digest.value() != f.md5)
      return Error::detail("par2: " + f.name + " rebuilt does not have its recorded MD5");
    files.push_back(std::move(out));
  }
  return files;
}

}  // namespace fm::par2
